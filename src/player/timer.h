// The system timer at 625 Hz and its handler that paces ticks by the song's tempo.
#pragma once
#include <cstdint>
#include "pc/cpu.h"

namespace player {

// Programs channel 0 of the system timer (mode 3) with a divisor; interrupts are
// enabled afterwards.
void SetTimerDivisor(std::uint16_t divisor);

// The INT 8 handler while the UltraSound is paced by the system timer: ramps, the tick
// budget, and the previous INT 8 handler (player::savedVector, saved by PlayerInit)
// called about 18.2 times a second.
void TimerInterrupt(pc::Regs& regs);

// The tick budget rule of every 625 Hz interrupt: takes 16 from tickBudget; when less than
// 16 is left, runs the UltraSound update and (while playing) a sequencer tick, and adds
// budgetRefill.
void RunTickBudget();

// The tick length for a tempo on both output paths: the 625 Hz budget's refill (rounded
// to the nearest sixteenth when `rounded`, else truncated) and the software mixer's
// samples per tick (nothing on a path that does not mix). With the rules' exact ticks both
// are truncated and their fractions carried from tick to tick, so that ticks last 2.5 /
// tempo seconds on average at any rate.
void PaceTicks(std::uint32_t tempo, bool rounded);

// The software mixer's tick: a sequencer tick, then the length of the next one.
void MixerTick();

}  // namespace player
