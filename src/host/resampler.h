// The host's sound conversions after a card's block is float stereo (host/stereo.h): the
// change of rate to what the host plays or records, and the final gain and 16-bit
// conversion.
//
// Float samples are in units of 16-bit full scale (1.0 = 32768). A card's sum may go past
// it: only the final conversion clips, after the gain, as a fader after the card would.
#pragma once
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>
#include "host/stereo.h"
#include "pc/audio.h"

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

// Rates closer than this (relative) count as one: the samples pass one for one.
constexpr double kSameRateTolerance = 0.001;
bool SameRate(double a, double b);

// Converts a stream of stereo frames from one rate to another: one for one where the
// rates agree within kSameRateTolerance, otherwise band-limited by libsoxr (high quality,
// one thread, so the output depends only on the input; in the web page, which has no
// libsoxr, the host's own windowed-sinc converter, host/sinc.h). Its output is aligned
// with its input: output frame k lies at input time k / outRate, whatever it holds back.
class Resampler {
 public:
  // Rates in frames per second, exactly as the card runs (22,222.2 Hz is not 22,222).
  Resampler(double inRate, double outRate);
  ~Resampler();
  Resampler(const Resampler&) = delete;
  Resampler& operator=(const Resampler&) = delete;

  // Converts `frames` stereo frames and appends what is ready to `out`.
  void Put(const float* stereo, std::size_t frames, std::vector<float>& out);
  // Appends everything still held back: the end of the stream.
  void Drain(std::vector<float>& out);

  bool OneForOne() const { return converter_ == nullptr; }
  double InRate() const { return inRate_; }
  double OutRate() const { return outRate_; }

 private:
  double inRate_;
  double outRate_;
  // The conversion itself, by the build: host/soxrresampler.cpp or host/web/sincresampler.cpp.
  struct Converter;
  std::unique_ptr<Converter> converter_;
};

}  // namespace host
