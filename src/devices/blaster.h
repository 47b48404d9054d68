// The Sound Blaster DSP driver: reset, start and stop, and the end-of-block interrupt.
#pragma once
#include <cstdint>
#include "pc/cpu.h"

namespace devices {

void DspWrite(std::uint8_t value);
void DspReset();
void StartBlaster();
void StopBlaster();
// The card's end-of-block interrupt handler, installed by StartBlaster.
void BlasterInterrupt(pc::Regs& regs);

}  // namespace devices
