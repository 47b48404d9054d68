#include "host/sinc.h"

#include <algorithm>
#include <cmath>

#include "host/kaiser.h"

namespace host {
namespace {

// Input frames on each side of an output frame, at the lower of the two rates.
constexpr int kHalfLength = 64;
// The sinc's cut-off, as a share of the lower rate's Nyquist frequency: the band from
// 91% of it up to it is the filter's transition, as libsoxr's high quality has it.
constexpr double kCutoff = 0.955;
// The Kaiser window's shape: about 90 dB of stop band for this length.
constexpr double kBeta = 9.0;
// Fractional positions tabulated; those between are interpolated.
constexpr int kPhases = 512;

}  // namespace

SincConverter::SincConverter(double inRate, double outRate) : step_(inRate / outRate) {
  // Converting down, the filter narrows to the output's band and grows as long.
  const double scale = std::min(1.0, outRate / inRate);
  half_ = static_cast<int>(std::ceil(kHalfLength / scale));
  taps_ = 2 * half_;
  const double cutoff = kCutoff * scale;
  table_.resize(static_cast<std::size_t>(kPhases + 1) * static_cast<std::size_t>(taps_));
  const KaiserSinc filter(half_, cutoff, kBeta);
  for (int p = 0; p <= kPhases; ++p) {
    float* row = &table_[static_cast<std::size_t>(p) * static_cast<std::size_t>(taps_)];
    double sum = 0;
    for (int j = 0; j < taps_; ++j) {
      // Tap j weighs input frame base - half_ + 1 + j for an output at base + p / kPhases.
      const double x = j - half_ + 1 - static_cast<double>(p) / kPhases;
      row[j] = static_cast<float>(filter(x));
      sum += row[j];
    }
    // Each phase passes a constant exactly as it is.
    for (int j = 0; j < taps_; ++j) row[j] = static_cast<float>(row[j] / sum);
  }
}

void SincConverter::Put(const float* stereo, std::size_t frames, std::vector<float>& out) {
  input_.insert(input_.end(), stereo, stereo + frames * 2);
  received_ += static_cast<std::int64_t>(frames);
  Make(received_, out);
}

void SincConverter::Drain(std::vector<float>& out) {
  // Silence after the end completes the frames that reach past it.
  input_.resize(input_.size() + static_cast<std::size_t>(taps_) * 2, 0.0f);
  Make(received_ + taps_, out);
}

void SincConverter::Make(std::int64_t inputEnd, std::vector<float>& out) {
  const std::int64_t available = first_ + static_cast<std::int64_t>(input_.size() / 2);
  for (;; ++made_) {
    const double t = static_cast<double>(made_) * step_;
    // Past the input's end there is no frame to make (this is how a drain stops).
    if (inputEnd > received_ && t >= static_cast<double>(received_)) break;
    const auto base = static_cast<std::int64_t>(std::floor(t));
    if (base + half_ >= std::min(available, inputEnd)) break;
    const double phase = (t - static_cast<double>(base)) * kPhases;
    const int p = std::min(static_cast<int>(phase), kPhases - 1);
    const auto blend = static_cast<float>(phase - p);
    const float* a = &table_[static_cast<std::size_t>(p) * static_cast<std::size_t>(taps_)];
    const float* b = a + taps_;
    float left = 0, right = 0;
    const std::int64_t from = base - half_ + 1;
    for (int j = 0; j < taps_; ++j) {
      const std::int64_t n = from + j;
      if (n < first_) continue;  // before the first input frame: silence
      const float c = a[j] + blend * (b[j] - a[j]);
      const float* frame = &input_[static_cast<std::size_t>(n - first_) * 2];
      left += c * frame[0];
      right += c * frame[1];
    }
    out.push_back(left);
    out.push_back(right);
  }
  // Input frames that no output frame still to come needs are let go.
  const auto next = static_cast<std::int64_t>(std::floor(static_cast<double>(made_) * step_));
  const std::int64_t keep = std::max(first_, next - half_ + 1);
  const std::int64_t drop = std::min(keep - first_, static_cast<std::int64_t>(input_.size() / 2));
  if (drop > 0) {
    input_.erase(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(drop * 2));
    first_ += drop;
  }
}

}  // namespace host
