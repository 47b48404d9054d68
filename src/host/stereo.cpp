/*
 * Turns a card's block into interleaved float stereo, either whole into a vector or as a range of
 * frames mixed into the caller's buffer. Both ways switch on the block's format and scale by the
 * same divisors, so a range written over the buffer has the same values as the whole conversion.
 * Mixing passes a small per-format sample reader to one template, which holds the loops. Nothing
 * is kept between calls.
 */
#include "host/stereo.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace host {

void BlockToStereo(const pc::AudioBlock& block, std::vector<float>& out) {
  const std::size_t n = block.frames;
  out.resize(n * 2);
  switch (block.format) {
    case pc::SampleFormat::U8Mono: {
      const auto* p = static_cast<const std::uint8_t*>(block.data);
      // Unsigned bytes rest at 128: 0 gives -1.0, 128 gives 0.0 and 255 gives 0.9921875.
      for (std::size_t i = 0; i < n; ++i) out[2 * i] = out[2 * i + 1] = static_cast<float>(p[i] - 128) / 128.0f;
      return;
    }
    case pc::SampleFormat::S16Mono: {
      const auto* p = static_cast<const std::int16_t*>(block.data);
      for (std::size_t i = 0; i < n; ++i) out[2 * i] = out[2 * i + 1] = static_cast<float>(p[i]) / 32768.0f;
      return;
    }
    case pc::SampleFormat::S16Stereo: {
      const auto* p = static_cast<const std::int16_t*>(block.data);
      for (std::size_t i = 0; i < n * 2; ++i) out[i] = static_cast<float>(p[i]) / 32768.0f;
      return;
    }
    case pc::SampleFormat::F32Stereo:
      // Already in the output's form, so values past 1.0 stay unclipped.
      std::memcpy(out.data(), block.data, n * 2 * sizeof(float));
      return;
  }
}

namespace {

// `side(i)` gives the float sample i of the block's data from the first frame mixed on:
// both sides of a mono frame, or the two of a stereo one.
template <bool kStereo, typename Side>
void Mix(std::size_t count, float* to, bool over, Side side) {
  if constexpr (kStereo) {
    if (over) {
      // Adding to 0.0f turns a -0.0 sample into +0.0, just as adding it to a cleared buffer would.
      for (std::size_t k = 0; k < count * 2; ++k) to[k] = 0.0f + side(k);
    } else {
      for (std::size_t k = 0; k < count * 2; ++k) to[k] += side(k);
    }
  } else if (over) {
    for (std::size_t i = 0; i < count; ++i) to[2 * i] = to[2 * i + 1] = 0.0f + side(i);
  } else {
    for (std::size_t i = 0; i < count; ++i) {
      const float v = side(i);
      to[2 * i] += v;
      to[2 * i + 1] += v;
    }
  }
}

}  // namespace

// The caller keeps from + count within block.frames and gives `to` room for count * 2 floats.
void MixBlockFrames(const pc::AudioBlock& block, std::size_t from, std::size_t count, float* to, bool over) {
  switch (block.format) {
    case pc::SampleFormat::U8Mono: {
      const auto* p = static_cast<const std::uint8_t*>(block.data) + from;
      Mix<false>(count, to, over, [p](std::size_t i) { return static_cast<float>(p[i] - 128) / 128.0f; });
      return;
    }
    case pc::SampleFormat::S16Mono: {
      const auto* p = static_cast<const std::int16_t*>(block.data) + from;
      Mix<false>(count, to, over, [p](std::size_t i) { return static_cast<float>(p[i]) / 32768.0f; });
      return;
    }
    case pc::SampleFormat::S16Stereo: {
      // A stereo frame is two samples, so from = 10 skips 20 of them.
      const auto* p = static_cast<const std::int16_t*>(block.data) + from * 2;
      Mix<true>(count, to, over, [p](std::size_t i) { return static_cast<float>(p[i]) / 32768.0f; });
      return;
    }
    case pc::SampleFormat::F32Stereo: {
      const auto* p = static_cast<const float*>(block.data) + from * 2;
      Mix<true>(count, to, over, [p](std::size_t i) { return p[i]; });
      return;
    }
  }
}

}  // namespace host
