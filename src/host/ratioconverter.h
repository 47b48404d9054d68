// A change of rate by a ratio of small whole numbers, up / down: the UltraSound's rates above
// 14 voices against 44.1 kHz (44,100 x 14 / voices: 8/7 at 16 voices, 16/7 at 32). The
// output frames fall on `up` positions between two input frames, so the Kaiser-windowed
// sinc is tabulated at exactly those and each output frame is one dot product, four lanes
// at a time; nothing is interpolated between phases. Output frame k lies at input time
// k x down / up, input frame 0 at time 0 and silence before it.
//
// The response is flat within 0.01 dB up to 18 kHz, or up to 94% of the lower rate's
// Nyquist frequency where that is lower, and the images and aliases of everything in that
// band are at least 96 dB down: what a 16-bit result needs. The transition band lies
// around that Nyquist frequency, as wide above it as below. The arithmetic is the same in
// every build and on every processor (the partial sums are added in one order, with SSE2,
// AVX or neither), so the output is too.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace host {

// The largest `up` and `down` the converter takes.
constexpr int kMaxRatioTerm = 32;

class RatioConverter {
 public:
  // outRate / inRate as up / down in lowest terms, each at most kMaxRatioTerm, when the
  // rates are in such a ratio (within a part in 10^8); false otherwise.
  static bool Find(double inRate, double outRate, int& up, int& down);

  RatioConverter(double inRate, double outRate, int up, int down);

  // Takes `frames` stereo frames and appends the output frames they complete.
  void Put(const float* stereo, std::size_t frames, std::vector<float>& out);
  // Appends the rest: every output frame before the input's end, silence after it.
  void Drain(std::vector<float>& out);

  // A run of output frames to make (the converter's own).
  struct Frames;

 private:
  void Make(bool draining, std::vector<float>& out);

  int up_;
  int down_;
  // Makes output frames with the fastest dot product the processor has (all give the same
  // sums).
  void (*frames_)(const Frames& frames);
  int taps_;                    // a multiple of 16; tap j weighs input frame n - taps_/2 + 1 + j
  std::vector<float> table_;    // per phase, each coefficient twice (left, right)
  std::vector<float> input_;    // interleaved, from input frame first_ on
  std::int64_t first_ = 0;
  std::int64_t received_ = 0;   // input frames taken
  std::int64_t made_ = 0;       // output frames made
};

}  // namespace host
