// FastTracker 2's pitch: the period of a note on the song's table (linear or Amiga) and
// the frequency a period sounds at.
#pragma once
#include <cstdint>

namespace player {

constexpr std::int32_t kXmMinPeriod = 1;
constexpr std::int32_t kXmMaxPeriod = 31999;

// The period of a 0-based note (C-0 = 0, relative note included) with a finetune in
// 1/128 semitone, which the tables take in steps of 1/16.
std::int32_t XmNotePeriod(int note, int finetune, bool linear);

// The period `semitones` above `period` (arpeggio).
std::int32_t XmPeriodUp(std::int32_t period, int semitones, bool linear);

// The frequency of a period in Hz x 256, at least 1 (the voice's `frequency`).
std::uint32_t XmFrequency(std::int32_t period, bool linear);

}  // namespace player
