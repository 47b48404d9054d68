// The system timer at 625 Hz and its handler that paces ticks by the song's tempo.
#pragma once
#include <cstdint>
#include "pc/cpu.h"

namespace player {

void SetTimerDivisor(std::uint16_t divisor);
void TimerInterrupt(pc::Regs& regs);

}  // namespace player
