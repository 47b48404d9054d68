// The Sound Blaster DSP driver: reset, start and stop, and the end-of-block interrupt.
#pragma once
#include <cstdint>

#include "hooks/output.h"
#include "pc/cpu.h"

namespace devices {

// The Sound Blaster's output path: the card's start and stop, and the software mixer's
// sample store and rate, for the device configuration to install.
hooks::OutputPath BlasterOutputPath();

void DspWrite(std::uint8_t value);
void DspReset();
// Starts the card with its end-of-block handler on `vector`, the vector of its line.
void StartBlaster(std::uint8_t vector);
void StopBlaster();
// The card's end-of-block interrupt handler, installed by StartBlaster.
void BlasterInterrupt(pc::Regs& regs);

}  // namespace devices
