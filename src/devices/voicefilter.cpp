#include "devices/voicefilter.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace devices {
namespace {

VoiceFilter filters[hooks::kVoiceCount];

std::int32_t Fixed(double coefficient) { return static_cast<std::int32_t>(std::lround(coefficient * (1 << 24))); }

}  // namespace

void FilterCoefficients(std::uint16_t cutoff, std::uint8_t resonance, std::uint32_t mixRate, VoiceFilter& filter) {
  // The cutoff frequency: 130.8 Hz at 0, a 24th of an octave up for each 512, never above
  // half the mixing rate.
  const double rate = std::max<std::uint32_t>(mixRate, 1);
  double hz = 110.0 * std::exp2(0.25 + cutoff / (24.0 * 512.0));
  hz = std::min(std::clamp(hz, 120.0, 20000.0), rate / 2);
  // The damping: 24/128 dB less for each step of resonance.
  const double damping = std::pow(10.0, -std::min<int>(resonance, 127) * (24.0 / 128.0) / 20.0);
  const double r = rate / (2 * std::numbers::pi * hz);
  const double d = damping * r + damping - 1;
  const double e = r * r;
  filter.a0 = std::max(Fixed(1 / (1 + d + e)), 1);  // never silent, however low the cutoff
  filter.b0 = Fixed((d + e + e) / (1 + d + e));
  filter.b1 = Fixed(-e / (1 + d + e));
}

VoiceFilter* TakeFilter(int v, const hooks::VoiceState& voice, std::uint32_t mixRate) {
  VoiceFilter& f = filters[v];
  const bool wasOn = f.on;
  f.on = voice.filter != 0;
  if (!f.on) return nullptr;
  if (!wasOn || (voice.flags & hooks::VF_FILTER) != 0) {
    FilterCoefficients(voice.filterCutoff, voice.filterResonance, mixRate, f);
  }
  if (!wasOn || (voice.flags & hooks::VF_START) != 0) f.y1 = f.y2 = 0;
  return &f;
}

void ResetVoiceFilters() {
  for (VoiceFilter& f : filters) f = VoiceFilter{};
}

}  // namespace devices
