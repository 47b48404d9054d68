// The change of rate of the cards' sound, once a block is float stereo (host/stereo.h), to
// what the host plays or records. Its final gain and 16-bit conversion: host/pcm.h.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>
#include "host/stereo.h"
#include "pc/audio.h"

namespace host {

// Rates closer than this (relative) count as one: the samples pass one for one.
constexpr double kSameRateTolerance = 0.001;
bool SameRate(double a, double b);

// Converts a stream of stereo frames from one rate to another: one for one where the
// rates agree within kSameRateTolerance; rates in a ratio of small whole numbers (the
// UltraSound's above 14 voices against 44.1 kHz) by the host's fixed-ratio converter
// (host/ratioconverter.h: flat to 18 kHz, images 96 dB down, as a 16-bit result needs);
// any other band-limited by libsoxr (high quality, one thread, so the output depends only
// on the input; in the web page, which has no libsoxr, the host's own windowed-sinc
// converter, host/sinc.h). Its output is aligned with its input: output frame k lies at
// input time k / outRate, whatever it holds back.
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

 private:
  // The conversion itself: the fixed-ratio converter, or the build's for any other rates
  // (host/anyrateconverter.h).
  struct Converter;
  std::unique_ptr<Converter> converter_;
};

}  // namespace host
