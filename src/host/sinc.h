// A band-limited change of rate for stereo float frames by a Kaiser-windowed sinc: the
// host's converter where libsoxr is not available (the web page). Output frame k lies at
// input time k * inRate / outRate, input frame 0 at time 0 and silence before it; the
// position is worked out from k for each frame, so that no error adds up over a long run.
// The response is flat within 0.1 dB up to 90% of the lower rate's Nyquist frequency;
// images and aliases from that frequency up are at least 80 dB down.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace host {

class SincConverter {
 public:
  SincConverter(double inRate, double outRate);

  // Takes `frames` stereo frames and appends the output frames they complete.
  void Put(const float* stereo, std::size_t frames, std::vector<float>& out);
  // Appends the rest: every output frame before the input's end, silence after it.
  void Drain(std::vector<float>& out);

  // Input frames the converter holds back before an output frame is complete.
  int Delay() const { return half_; }

 private:
  void Make(std::int64_t inputEnd, std::vector<float>& out);

  double step_;                // input frames per output frame
  int half_;                   // input frames on either side of an output frame
  int taps_;                   // 2 x half_
  std::vector<float> table_;   // (kPhases + 1) x taps_ coefficients
  std::vector<float> input_;   // interleaved, from input frame first_ on
  std::int64_t first_ = 0;
  std::int64_t received_ = 0;  // input frames taken
  std::int64_t made_ = 0;      // output frames made
};

}  // namespace host
