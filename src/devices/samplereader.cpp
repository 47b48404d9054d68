#include "devices/samplereader.h"

#include <algorithm>

namespace devices {
namespace {

constexpr std::uint32_t kChunkBytes = 2048;

// Reads `points` 8-bit points (as differences when asked) into `out`.
void ReadBytes(pc::rt::File& file, std::uint8_t* out, std::uint32_t points, SampleFormatInfo& format) {
  pc::rt::BlockRead(file, out, points);
  if (format.unsignedPoints) {
    for (std::uint32_t i = 0; i < points; ++i) out[i] = static_cast<std::uint8_t>(out[i] ^ 0x80);
  }
  if (format.encoding != hooks::kDeltaPoints) return;
  auto value = static_cast<std::uint8_t>(format.last);
  for (std::uint32_t i = 0; i < points; ++i) {
    value = static_cast<std::uint8_t>(value + out[i]);
    out[i] = value;
  }
  format.last = value;
}

// Two points per byte, the low nibble first, each adding its table entry to the point
// before. A read of an odd count leaves the high nibble of its last byte to the next.
void ReadAdpcm(pc::rt::File& file, std::uint8_t* out, std::uint32_t points, SampleFormatInfo& format) {
  if (!format.tableRead) {
    pc::rt::BlockRead(file, format.table, sizeof format.table);
    format.tableRead = true;
  }
  auto value = static_cast<std::uint8_t>(format.last);
  auto add = [&](int nibble) {
    value = static_cast<std::uint8_t>(value + static_cast<std::uint8_t>(format.table[nibble]));
    *out++ = value;
  };
  if (format.nibbleLeft && points > 0) {
    add(format.pendingNibble);
    format.nibbleLeft = false;
    --points;
  }
  std::uint8_t bytes[kChunkBytes];
  while (points > 0) {
    const std::uint32_t n = std::min<std::uint32_t>((points + 1) / 2, kChunkBytes);
    pc::rt::BlockRead(file, bytes, n);
    for (std::uint32_t i = 0; i < n; ++i) {
      add(bytes[i] & 15);
      if (--points == 0) {
        format.nibbleLeft = true;
        format.pendingNibble = static_cast<std::uint8_t>(bytes[i] >> 4);
        break;
      }
      add(bytes[i] >> 4);
      --points;
    }
  }
  format.last = value;
}

// 16-bit words through a small buffer: whole, or their high bytes only.
void ReadWords(pc::rt::File& file, std::uint8_t* out, std::uint32_t points, SampleFormatInfo& format) {
  constexpr std::uint32_t kChunkPoints = kChunkBytes / 2;
  std::uint8_t words[kChunkPoints * 2];
  // The format's flags held apart from `out`, which may point anywhere, so that the
  // loops over the points run without reading them again.
  const std::uint32_t low = format.bigEndian ? 1 : 0;  // the low byte's place in a word
  const std::uint32_t high = 1 - low;
  const std::uint8_t flip = format.unsignedPoints ? 0x80 : 0;  // of the high byte
  const bool delta = format.encoding == hooks::kDeltaPoints;
  const bool wide = format.wide;
  auto value = static_cast<std::uint16_t>(format.last);
  while (points > 0) {
    const std::uint32_t n = points < kChunkPoints ? points : kChunkPoints;
    pc::rt::BlockRead(file, words, n * 2);
    if (delta) {
      for (std::uint32_t i = 0; i < n; ++i) {
        value = static_cast<std::uint16_t>(value + (words[2 * i + low] | (words[2 * i + high] ^ flip) << 8));
        if (wide) *out++ = static_cast<std::uint8_t>(value);
        *out++ = static_cast<std::uint8_t>(value >> 8);
      }
    } else if (wide) {
      for (std::uint32_t i = 0; i < n; ++i) {
        out[2 * i] = words[2 * i + low];
        out[2 * i + 1] = static_cast<std::uint8_t>(words[2 * i + high] ^ flip);
      }
      out += 2 * n;
    } else {
      for (std::uint32_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(words[2 * i + high] ^ flip);
      out += n;
    }
    points -= n;
  }
  format.last = value;
}

void ReadFromFile(void* file, std::uint8_t* out, std::uint32_t count) {
  pc::rt::BlockRead(*static_cast<pc::rt::File*>(file), out, count);
}

// IT's compressed points through a small buffer, as the stores keep them.
void ReadPacked(pc::rt::File& file, std::uint8_t* out, std::uint32_t points, SampleFormatInfo& format) {
  constexpr std::uint32_t kChunkPoints = 1024;
  std::int16_t decoded[kChunkPoints];
  // Whole points (8-bit ones, or 16-bit ones kept wide) or the high bytes of 16-bit ones.
  const bool bytes = format.bytesPerPoint == 1;
  const bool wide = format.wide;
  while (points > 0) {
    const std::uint32_t n = points < kChunkPoints ? points : kChunkPoints;
    UnpackItPoints(format.packed, ReadFromFile, &file, decoded, n);
    if (bytes) {
      for (std::uint32_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(decoded[i]);
      out += n;
    } else if (wide) {
      for (std::uint32_t i = 0; i < n; ++i) {
        const auto word = static_cast<std::uint16_t>(decoded[i]);
        out[2 * i] = static_cast<std::uint8_t>(word);
        out[2 * i + 1] = static_cast<std::uint8_t>(word >> 8);
      }
      out += 2 * n;
    } else {
      for (std::uint32_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(decoded[i]) >> 8);
      out += n;
    }
    points -= n;
  }
}

bool IsItPacked(std::uint8_t encoding) { return encoding == hooks::kItPacked || encoding == hooks::kItPacked215; }

}  // namespace

SampleFormatInfo SampleFormatOf(std::uint8_t flags) {
  SampleFormatInfo format;
  format.bytesPerPoint = (flags & kSample16Bit) != 0 ? 2 : 1;
  return format;
}

SampleFormatInfo SampleFormatOf(const hooks::Sample& sample) {
  SampleFormatInfo format = SampleFormatOf(sample.flags);
  format.wide = sample.wide;
  format.encoding = sample.encoding;
  // The table's 4-bit differences make 8-bit points.
  if (format.encoding == hooks::kAdpcmPoints) format.bytesPerPoint = 1;
  format.unsignedPoints = sample.unsignedPoints;
  format.bigEndian = sample.bigEndian;
  format.packed.sixteenBit = format.bytesPerPoint == 2;
  format.packed.secondSum = format.encoding == hooks::kItPacked215;
  return format;
}

std::uint32_t FileBytes(const SampleFormatInfo& format, std::uint32_t points) {
  if (format.encoding == hooks::kAdpcmPoints) return 16 + (points + 1) / 2;
  return points * format.bytesPerPoint;
}

void ReadSampleBytes(pc::rt::File& file, void* destination, std::uint32_t count, SampleFormatInfo& format) {
  auto* out = static_cast<std::uint8_t*>(destination);
  if (format.encoding == hooks::kAdpcmPoints) {
    ReadAdpcm(file, out, count, format);
  } else if (IsItPacked(format.encoding)) {
    ReadPacked(file, out, count, format);
  } else if (format.bytesPerPoint == 2) {
    ReadWords(file, out, count, format);
  } else {
    ReadBytes(file, out, count, format);
  }
}

void StartRightChannel(SampleFormatInfo& format) {
  format.last = 0;
  format.packed.pointsLeft = 0;
}

}  // namespace devices
