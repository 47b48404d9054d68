#include "host/resampler.h"

#include <soxr.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace host {

float GainFactor(double decibels) {
  return decibels == 0.0 ? 1.0f : static_cast<float>(std::pow(10.0, decibels / 20.0));
}

void ToPcm16(const float* samples, std::int16_t* out, std::size_t count, float gain) {
  std::size_t i = 0;
#if defined(__SSE2__)
  // Eight at a time, the same steps: after the clipping the saturating pack only narrows.
  const __m128 scale = _mm_set1_ps(32768.0f);
  const __m128 g = _mm_set1_ps(gain);
  const __m128 half = _mm_set1_ps(0.5f);
  const __m128 sign = _mm_set1_ps(-0.0f);
  const __m128 high = _mm_set1_ps(32767.0f);
  const __m128 low = _mm_set1_ps(-32768.0f);
  auto four = [&](const float* p) {
    const __m128 x = _mm_mul_ps(_mm_mul_ps(_mm_loadu_ps(p), scale), g);
    __m128 r = _mm_add_ps(x, _mm_or_ps(half, _mm_and_ps(x, sign)));
    r = _mm_max_ps(_mm_min_ps(r, high), low);
    return _mm_cvttps_epi32(r);
  };
  for (; i + 8 <= count; i += 8) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packs_epi32(four(samples + i), four(samples + i + 4)));
  }
#endif
  for (; i < count; ++i) out[i] = ToPcm16(samples[i], gain);
}

bool SameRate(double a, double b) { return std::fabs(a - b) <= kSameRateTolerance * b; }

Resampler::Resampler(double inRate, double outRate) : inRate_(inRate), outRate_(outRate) {
  if (SameRate(inRate, outRate)) return;
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
  const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
  soxr_error_t error = nullptr;
  soxr_ = soxr_create(inRate, outRate, 2, &error, &io, &quality, &runtime);
  if (error != nullptr) {
    // Only bad arguments make it fail; the rates here are a card's and a device's.
    std::fprintf(stderr, "resampler: %s\n", error);
    std::abort();
  }
}

Resampler::~Resampler() {
  if (soxr_ != nullptr) soxr_delete(soxr_);
}

void Resampler::Put(const float* stereo, std::size_t frames, std::vector<float>& out) {
  if (soxr_ == nullptr) {
    out.insert(out.end(), stereo, stereo + frames * 2);
    return;
  }
  // Room for the output this input gives and some of what was held back before; the
  // converter takes input only as far as its output has room.
  const auto room = static_cast<std::size_t>(static_cast<double>(frames) * outRate_ / inRate_) + 1024;
  buffer_.resize(room * 2);
  while (frames > 0) {
    std::size_t used = 0, made = 0;
    soxr_process(soxr_, stereo, frames, &used, buffer_.data(), room, &made);
    out.insert(out.end(), buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(made * 2));
    if (used == 0 && made == 0) break;
    stereo += used * 2;
    frames -= used;
  }
}

void Resampler::Drain(std::vector<float>& out) {
  if (soxr_ == nullptr) return;
  buffer_.resize(4096 * 2);
  for (;;) {
    std::size_t made = 0;
    soxr_process(soxr_, nullptr, 0, nullptr, buffer_.data(), 4096, &made);
    if (made == 0) break;
    out.insert(out.end(), buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(made * 2));
  }
}

}  // namespace host
