#include "player/timer.h"

// Placeholder operations until the timer lands.
namespace player {

void SetTimerDivisor(std::uint16_t) {}
void TimerInterrupt(pc::Regs&) {}

}  // namespace player
