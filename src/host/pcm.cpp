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

}  // namespace host
