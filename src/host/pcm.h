// The host's last step of the cards' sound: the gain and the conversion of float samples
// to 16 bits.
//
// Float samples are in units of 16-bit full scale (1.0 = 32768). A card's sum may go past
// it: only the final conversion clips, after the gain, as a fader after the card would.
#pragma once
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace host {

// The linear factor of a gain in dB (exactly 1 at 0 dB).
float GainFactor(double decibels);

// The final conversion of one float sample: the gain, then rounding to the nearest
// (halves away from zero) and clipping to 16 bits.
// Written without branches, so that loops over it vectorise.
inline std::int16_t ToPcm16(float sample, float gain) {
  const float x = sample * 32768.0f * gain;
  float r = x + std::copysign(0.5f, x);
  r = r < 32767.0f ? r : 32767.0f;
  r = r > -32768.0f ? r : -32768.0f;
  return static_cast<std::int16_t>(static_cast<int>(r));
}

// ToPcm16 of `count` samples.
void ToPcm16(const float* samples, std::int16_t* out, std::size_t count, float gain);

// Mono from 16-bit stereo frames: the mean of the two sides, halves away from zero (two
// equal sides give their own sample).
inline std::int16_t MonoMean(std::int16_t left, std::int16_t right) {
  const int sum = left + right;
  return static_cast<std::int16_t>((sum + (sum > 0) - (sum < 0)) / 2);
}

// MonoMean of `frames` interleaved frames.
void MonoMean(const std::int16_t* stereo, std::int16_t* mono, std::size_t frames);

}  // namespace host
