/*
 * Brings every sample format to interleaved float pairs, dividing integers by half their range so
 * that full scale becomes 1.0.
 */
#include "host/stereo.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace host {

void BlockToStereo(const pc::AudioBlock& block, std::vector<float>& out) {
  const std::size_t n = block.frames;
  // Replaces what `out` held; nothing is appended.
  out.resize(n * 2);
  switch (block.format) {
    case pc::SampleFormat::U8Mono: {
      const auto* p = static_cast<const std::uint8_t*>(block.data);
      // Unsigned samples are centred on 128: 0 becomes -1.0, 128 becomes 0 and 255 about 0.992.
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
      // Already in the target form, so values past 1.0 pass unclipped.
      std::memcpy(out.data(), block.data, n * 2 * sizeof(float));
      return;
  }
}

}  // namespace host
