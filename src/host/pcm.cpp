#include "host/pcm.h"

#include <cmath>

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

void MonoMean(const std::int16_t* stereo, std::int16_t* mono, std::size_t frames) {
  std::size_t i = 0;
#if defined(__SSE2__)
  // Eight frames at a time: the sides' sums as 32-bit lanes, moved a unit away from zero,
  // halved toward zero; the means fit 16 bits, so the pack only narrows.
  const __m128i ones = _mm_set1_epi16(1);
  const __m128i zero = _mm_setzero_si128();
  auto four = [&](const std::int16_t* p) {
    const __m128i sum = _mm_madd_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), ones);
    const __m128i t = _mm_add_epi32(_mm_sub_epi32(sum, _mm_cmpgt_epi32(sum, zero)), _mm_cmplt_epi32(sum, zero));
    return _mm_srai_epi32(_mm_add_epi32(t, _mm_srli_epi32(t, 31)), 1);
  };
  for (; i + 8 <= frames; i += 8) {
    const __m128i lo = four(stereo + 2 * i);
    const __m128i hi = four(stereo + 2 * i + 8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(mono + i), _mm_packs_epi32(lo, hi));
  }
#endif
  for (; i < frames; ++i) mono[i] = MonoMean(stereo[2 * i], stereo[2 * i + 1]);
}

}  // namespace host
