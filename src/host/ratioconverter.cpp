#include "host/ratioconverter.h"

#include <algorithm>
#include <cmath>

#include "host/kaiser.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace host {
namespace {

// The top of the band kept flat, and its share of the lower Nyquist frequency at most.
constexpr double kFlatTo = 18000.0;
constexpr double kFlatShare = 0.94;
// The stop band's attenuation the filter is made for (Kaiser's formulas), with room for
// the float arithmetic below the 96 dB asked of it.
constexpr double kStopDb = 100.0;
constexpr double kPi = 3.14159265358979323846;

// The dot product of `floats` interleaved input floats with as many coefficients, in
// groups of 32 floats (16 taps), into four lanes: the left and right of even taps, then of
// odd ones. Eight partial sums of every eighth four floats, added in one fixed order, so
// that every version gives the same result.
[[maybe_unused]] inline void DotScalar(const float* x, const float* c, int floats, float* lane) {
  float part[8][4] = {};
  for (int j = 0; j < floats; j += 32) {
    for (int g = 0; g < 8; ++g) {
      for (int l = 0; l < 4; ++l) part[g][l] += x[j + 4 * g + l] * c[j + 4 * g + l];
    }
  }
  for (int l = 0; l < 4; ++l) {
    lane[l] = ((part[0][l] + part[2][l]) + (part[4][l] + part[6][l])) +
              ((part[1][l] + part[3][l]) + (part[5][l] + part[7][l]));
  }
}

#if defined(__SSE2__)
inline void DotSse2(const float* x, const float* c, int floats, float* lane) {
  __m128 part[8];
  for (__m128& p : part) p = _mm_setzero_ps();
  for (int j = 0; j < floats; j += 32) {
    for (int g = 0; g < 8; ++g) {
      part[g] = _mm_add_ps(part[g], _mm_mul_ps(_mm_loadu_ps(x + j + 4 * g), _mm_loadu_ps(c + j + 4 * g)));
    }
  }
  const __m128 even = _mm_add_ps(_mm_add_ps(part[0], part[2]), _mm_add_ps(part[4], part[6]));
  const __m128 odd = _mm_add_ps(_mm_add_ps(part[1], part[3]), _mm_add_ps(part[5], part[7]));
  _mm_storeu_ps(lane, _mm_add_ps(even, odd));
}

// The same sums eight floats at a time, where the processor has AVX.
__attribute__((target("avx"))) inline void DotAvx(const float* x, const float* c, int floats, float* lane) {
  __m256 part[4];
  for (__m256& p : part) p = _mm256_setzero_ps();
  for (int j = 0; j < floats; j += 32) {
    for (int k = 0; k < 4; ++k) {
      part[k] = _mm256_add_ps(part[k], _mm256_mul_ps(_mm256_loadu_ps(x + j + 8 * k), _mm256_loadu_ps(c + j + 8 * k)));
    }
  }
  // Register k holds sums 2k and 2k + 1: (0 + 2) + (4 + 6) comes out in the low half,
  // (1 + 3) + (5 + 7) in the high half.
  const __m256 sum = _mm256_add_ps(_mm256_add_ps(part[0], part[1]), _mm256_add_ps(part[2], part[3]));
  _mm_storeu_ps(lane, _mm_add_ps(_mm256_castps256_ps128(sum), _mm256_extractf128_ps(sum, 1)));
}
#endif

}  // namespace

// Output frames k0 .. k0 + count - 1, frame k the dot product of the taps of phase
// k x down mod up with the input from frame k x down / up - taps / 2 + 1 on (`input` is
// input frame `first`), its lanes' sums as the frame's left and right.
struct RatioConverter::Frames {
  const float* input;
  std::int64_t first;
  const float* table;
  int taps, up, down;
  std::int64_t k0, count;
  float* out;
};

namespace {

using Frames = RatioConverter::Frames;

template <typename Dot>
[[gnu::always_inline]] inline void MakeFrames(const Frames& f, Dot dot) {
  const std::int64_t at = f.k0 * f.down;
  std::int64_t n = at / f.up;
  int phase = static_cast<int>(at % f.up);
  const float* x = f.input + (n - f.taps / 2 + 1 - f.first) * 2;
  float* to = f.out;
  for (std::int64_t k = 0; k < f.count; ++k, to += 2) {
    float lane[4];
    dot(x, f.table + static_cast<std::size_t>(phase) * static_cast<std::size_t>(f.taps) * 2, f.taps * 2, lane);
    to[0] = lane[0] + lane[2];
    to[1] = lane[1] + lane[3];
    // The next frame's input frame and phase.
    for (phase += f.down; phase >= f.up; phase -= f.up) x += 2;
  }
}

[[maybe_unused]] void FramesScalar(const Frames& f) { MakeFrames(f, DotScalar); }
#if defined(__SSE2__)
void FramesSse2(const Frames& f) { MakeFrames(f, DotSse2); }
__attribute__((target("avx"))) void FramesAvx(const Frames& f) { MakeFrames(f, DotAvx); }
#endif

using FramesFn = void (*)(const Frames&);

FramesFn BestFrames() {
#if defined(__SSE2__)
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx") ? FramesAvx : FramesSse2;
#else
  return FramesScalar;
#endif
}

}  // namespace

bool RatioConverter::Find(double inRate, double outRate, int& up, int& down) {
  if (!(inRate > 0) || !(outRate > 0)) return false;
  const double ratio = outRate / inRate;
  for (int d = 1; d <= kMaxRatioTerm; ++d) {
    const double u = std::round(ratio * d);
    if (u < 1 || u > kMaxRatioTerm) continue;
    if (std::fabs(u / d - ratio) <= 1e-8 * ratio) {
      up = static_cast<int>(u);
      down = d;
      return true;
    }
  }
  return false;
}

RatioConverter::RatioConverter(double inRate, double outRate, int up, int down)
    : up_(up), down_(down), frames_(BestFrames()) {
  // The transition band is centred on the lower rate's Nyquist frequency.
  const double nyquist = std::min(inRate, outRate) / 2;
  const double flat = std::min(kFlatTo, kFlatShare * nyquist);
  const double halfWidth = (nyquist - flat) / nyquist;  // of the Nyquist frequency
  const double tapsAtLowerRate = (kStopDb - 7.95) / (2.285 * 2 * kPi * halfWidth);
  // Converting down, the filter narrows to the output's band and grows as long.
  const double scale = std::min(1.0, outRate / inRate);
  // A whole number of groups of 16 taps, as the dot product takes them.
  taps_ = 16 * static_cast<int>(std::ceil(tapsAtLowerRate / scale / 16));
  const int half = taps_ / 2;
  const KaiserSinc filter(half, scale, 0.1102 * (kStopDb - 8.7));
  table_.resize(static_cast<std::size_t>(up_) * static_cast<std::size_t>(taps_) * 2);
  std::vector<double> row(static_cast<std::size_t>(taps_));
  for (int p = 0; p < up_; ++p) {
    double sum = 0;
    for (int j = 0; j < taps_; ++j) {
      // Tap j weighs input frame n - half + 1 + j for an output at n + p / up.
      const double x = static_cast<double>(p) / up_ - (j - half + 1);
      row[static_cast<std::size_t>(j)] = filter(x);
      sum += row[static_cast<std::size_t>(j)];
    }
    // Each phase passes a constant as it is.
    float* to = &table_[static_cast<std::size_t>(p) * static_cast<std::size_t>(taps_) * 2];
    for (int j = 0; j < taps_; ++j) {
      to[2 * j] = to[2 * j + 1] = static_cast<float>(row[static_cast<std::size_t>(j)] / sum);
    }
  }
  // Silence before input frame 0: the first output frames reach back into it.
  first_ = -(half - 1);
  input_.assign(static_cast<std::size_t>(half - 1) * 2, 0.0f);
}

void RatioConverter::Put(const float* stereo, std::size_t frames, std::vector<float>& out) {
  input_.insert(input_.end(), stereo, stereo + frames * 2);
  received_ += static_cast<std::int64_t>(frames);
  Make(false, out);
}

void RatioConverter::Drain(std::vector<float>& out) {
  // Silence after the end completes the frames that reach past it.
  input_.resize(input_.size() + static_cast<std::size_t>(taps_) * 2, 0.0f);
  Make(true, out);
}

void RatioConverter::Make(bool draining, std::vector<float>& out) {
  const int half = taps_ / 2;
  const std::int64_t available = first_ + static_cast<std::int64_t>(input_.size() / 2);
  // Output frames due before the input's end (draining), or whose taps all have their input.
  std::int64_t end = (static_cast<std::int64_t>(available - half) * up_ + down_ - 1) / down_;
  if (draining) end = std::min(end, (received_ * up_ + down_ - 1) / down_);
  if (end > made_) {
    const std::size_t start = out.size();
    out.resize(start + static_cast<std::size_t>(end - made_) * 2);
    frames_(Frames{input_.data(), first_, table_.data(), taps_, up_, down_, made_, end - made_, out.data() + start});
    made_ = end;
  }
  // Input frames that no output frame still to come needs are let go.
  const std::int64_t keep = (made_ * down_) / up_ - half + 1;
  const std::int64_t drop = std::min(keep - first_, static_cast<std::int64_t>(input_.size() / 2));
  if (drop > 0) {
    input_.erase(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(drop * 2));
    first_ += drop;
  }
}

}  // namespace host
