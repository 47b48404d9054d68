/*
 * Converts notes to periods and periods to frequencies. On the linear table a semitone is 64
 * units; on the Amiga table the frequency is inversely proportional to the period. Both give 8363
 * Hz at note 48, with periods 4608 and 1712.
 */
#include "player/engine/xmpitch.h"

#include <algorithm>
#include <cmath>

namespace player {
namespace {

constexpr double kC4Rate = 8363.0;
constexpr std::int32_t kLinearC0 = 7680;  // 10 octaves of 768 units; C-4 lies at 4608
constexpr std::int32_t kAmigaC4 = 1712;

// Sixteenths of a semitone above C-0.
int Steps(int note, int finetune) { return note * 16 + (finetune >> 3); }

}  // namespace

std::int32_t XmNotePeriod(int note, int finetune, bool linear) {
  const int steps = Steps(note, finetune);
  if (linear) return std::clamp(kLinearC0 - steps * 4, kXmMinPeriod, kXmMaxPeriod);
  // An octave is 192 steps, so note 60 without finetune gives 1712 / 2 = 856.
  const double period = kAmigaC4 * std::exp2((48 * 16 - steps) / 192.0);
  return std::clamp(static_cast<std::int32_t>(std::lround(period)), kXmMinPeriod, kXmMaxPeriod);
}

std::int32_t XmPeriodUp(std::int32_t period, int semitones, bool linear) {
  if (linear) return std::clamp(period - semitones * 64, kXmMinPeriod, kXmMaxPeriod);
  const double up = period * std::exp2(-semitones / 12.0);
  return std::clamp(static_cast<std::int32_t>(std::lround(up)), kXmMinPeriod, kXmMaxPeriod);
}

std::uint32_t XmFrequency(std::int32_t period, bool linear) {
  // Clamping first keeps the Amiga division away from a period of 0.
  period = std::clamp(period, kXmMinPeriod, kXmMaxPeriod);
  const double hz = linear ? kC4Rate * std::exp2((4608 - period) / 768.0) : kC4Rate * kAmigaC4 / period;
  return static_cast<std::uint32_t>(std::max(1L, std::lround(hz * 256)));
}

}  // namespace player
