/*
 * Turns file data of either width into one byte per sample point; the instrument's flags decide
 * between a direct read and a narrowing one.
 */
#include "devices/samplereader.h"

namespace devices {

SampleFormatInfo SampleFormatOf(std::uint8_t flags) {
  SampleFormatInfo format;
  format.bytesPerPoint = (flags & kSample16Bit) != 0 ? 2 : 1;
  return format;
}

void ReadSampleBytes(pc::rt::File& file, void* destination, std::uint32_t count,
                     const SampleFormatInfo& format) {
  auto* out = static_cast<std::uint8_t*>(destination);
  if (format.bytesPerPoint != 2) {
    pc::rt::BlockRead(file, out, count);
    return;
  }
  // 16-bit words through a small buffer; only their high bytes are kept.
  constexpr std::uint32_t kChunkPoints = 1024;
  std::uint8_t words[kChunkPoints * 2];
  while (count > 0) {
    std::uint32_t points = count < kChunkPoints ? count : kChunkPoints;
    pc::rt::BlockRead(file, words, points * 2);
    // Byte i * 2 + 1 is the high half of little-endian word i: the file bytes 34h 12h deliver 12h.
    for (std::uint32_t i = 0; i < points; ++i) out[i] = words[i * 2 + 1];
    out += points;
    count -= points;
  }
}

}  // namespace devices
