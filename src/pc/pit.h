// The 8253/8254 timer, channel 0: input clock 1,193,182 Hz, IRQ 0 at clock / divisor.
// Programmed through port 43h (control word) and port 40h (low byte, then high byte).
#pragma once
#include <cstdint>
#include "pc/time.h"

namespace pc {

constexpr std::uint32_t kPitClockHz = 1'193'182;

std::uint32_t PitDivisor();  // 1..65536

// Power-on: divisor 65536 (18.2065 Hz), counting; ports registered.
void ResetPit();

}  // namespace pc
