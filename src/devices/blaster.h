// The Sound Blaster DSP driver: reset, start and stop, and the end-of-block interrupt.
#pragma once
#include <cstdint>

namespace devices {

void DspWrite(std::uint8_t value);
void DspReset();
void StartBlaster();
void StopBlaster();

}  // namespace devices
