// The song's ticks between the player and the tick sources (the software mixer, the
// UltraSound's 625 Hz interrupt, the system timer): how the sources pace the ticks, and
// the player's procedures they call.
#pragma once
#include <cstdint>

#include "pc/cpu.h"

namespace hooks {

// Written by the player when the tempo changes and by the sources that start pacing.
struct TickPacing {
  // 625 Hz sources: each interrupt takes 16 from tickBudget; below 16 a tick runs and
  // budgetRefill (25000 div tempo) is added.
  std::uint16_t budgetRefill;
  std::uint16_t tickBudget;
  // The system timer at 625 Hz: each carry out of chainAccumulator passes one interrupt on
  // to the previous handler; chainStep 1909 keeps it at 18.2 Hz.
  std::uint16_t chainStep;
  std::uint16_t chainAccumulator;
  // The software mixer: output samples of the tick being mixed.
  std::uint16_t samplesPerTick;
  // Exact ticks (a rule of the song): what a whole number of sixteenths and of samples
  // leaves of a tick at the tempo, in 1/2^32, and what of it has been carried so far; a
  // carry past a whole unit lengthens the next tick by one. Zero while ticks are whole.
  std::uint32_t budgetFraction;
  std::uint32_t budgetCarried;
  std::uint16_t tickSamples;  // the whole samples of a tick at the tempo
  std::uint32_t samplesFraction;
  std::uint32_t samplesCarried;
  // Exact ticks also move the software mixer's voices by exactly the samples they add; the
  // intro's mixer, which works in passes of two samples, moves them one sample on past a
  // tick of an odd number of samples (its notes then sound sharp by up to 1/samples).
  std::uint8_t exact;
};
extern TickPacing pacing;

// Without a song the sources pace by tempo 125: a budget of 200, 50 ticks a second.
constexpr std::uint32_t kRestingTempo = 125;
constexpr std::uint16_t kRestingBudget = 25000 / kRestingTempo;

// Output samples of one tick at a mixing rate and a tempo: 2.5 / tempo seconds.
constexpr std::uint16_t SamplesPerTick(std::uint32_t mixRate, std::uint32_t tempo) {
  return static_cast<std::uint16_t>(mixRate * 10 / (tempo * 4));
}

// The player's side of the tick, registered by its unit initialisation.
struct PlayerTicks {
  void (*Tick)();                       // one tick of the song, then the length of the next
                                        // (the software mixer's)
  void (*BudgetStep)();                 // one 625 Hz interrupt's step of the tick budget
  pc::InterruptHandler TimerInterrupt;  // the system timer's handler at 625 Hz
  void (*SetTimerDivisor)(std::uint16_t divisor);
};
extern PlayerTicks playerTicks;

// Set by tools that follow what is heard (modplay's timeline): called by the output path
// when the requests of the ticks run so far start to sound, with the emulated time (ns)
// at which the card plays them.
extern void (*heardObserver)(std::int64_t when);

}  // namespace hooks
