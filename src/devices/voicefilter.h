// The software mixer's resonant low-pass filter, one per voice (Impulse Tracker's): a
// two-pole filter on the voice's interpolated points, before its volume, whose cutoff and
// resonance the engine asks for (hooks::VoiceState) and whose coefficients are made for
// the mixing rate as the tracker made them. In whole numbers, so that a run gives the same
// samples every time: the coefficients in 24 fraction bits, the points 8 bits finer than
// 16, the filter's memory held within twice the points' range as the tracker's was.
#pragma once
#include <cstdint>

#include "hooks/voices.h"

namespace devices {

struct VoiceFilter {
  bool on;
  std::int32_t a0, b0, b1;  // y = a0 x + b0 y1 + b1 y2, each x 2^24
  std::int32_t y1, y2;      // the last two outputs, 8 bits finer than the points
};

// The coefficients of a cutoff (0..127 x 512) and resonance (0..127) at a mixing rate.
void FilterCoefficients(std::uint16_t cutoff, std::uint8_t resonance, std::uint32_t mixRate, VoiceFilter& filter);

// Voice v's filter as the voice asks for it, before the voice's chunk is mixed: on while
// `filter` is 1, its coefficients made again on a VF_FILTER request, its memory cleared
// when it turns on and when the voice's sample starts. Returns the filter, or null when
// it is off.
VoiceFilter* TakeFilter(int v, const hooks::VoiceState& voice, std::uint32_t mixRate);

// One point (a 16-bit value) through the filter; the result may lie beyond 16 bits, as a
// resonance peak does.
inline int FilterPoint(VoiceFilter& f, int point) {
  constexpr std::int64_t kHeld = 2 * 32768 * 256;
  auto held = [](std::int32_t y) { return std::int64_t{y < -kHeld ? -kHeld : y > kHeld - 1 ? kHeld - 1 : y}; };
  const std::int64_t sum = std::int64_t{point} * 256 * f.a0 + held(f.y1) * f.b0 + held(f.y2) * f.b1;
  const auto y = static_cast<std::int32_t>((sum + (1 << 23)) >> 24);
  f.y2 = f.y1;
  f.y1 = y;
  return y / 256;
}

// Every voice's filter off (a new run, tests).
void ResetVoiceFilters();

}  // namespace devices
