#include "devices/itpacked.h"

#include <algorithm>

namespace devices {
namespace {

// The next byte of the block's data; false when the block has no more.
bool NextByte(ItUnpacker& s, PackedByteSource read, void* context, std::uint8_t& byte) {
  if (s.chunkAt == s.chunkCount) {
    if (s.bytesLeft == 0) return false;
    const auto n = static_cast<std::uint16_t>(std::min<std::uint32_t>(s.bytesLeft, sizeof s.chunk));
    read(context, s.chunk, n);
    s.bytesLeft -= n;
    s.chunkAt = 0;
    s.chunkCount = n;
  }
  byte = s.chunk[s.chunkAt++];
  return true;
}

bool ReadBits(ItUnpacker& s, PackedByteSource read, void* context, int count, std::uint32_t& value) {
  while (s.bitCount < count) {
    std::uint8_t byte = 0;
    if (!NextByte(s, read, context, byte)) return false;
    s.bits |= std::uint32_t{byte} << s.bitCount;
    s.bitCount += 8;
  }
  value = count == 32 ? s.bits : s.bits & ((1u << count) - 1);
  s.bits = count == 32 ? 0 : s.bits >> count;
  s.bitCount -= count;
  return true;
}

void StartBlock(ItUnpacker& s, PackedByteSource read, void* context) {
  // What the last block's bits left unused is passed over.
  if (s.started) {
    std::uint8_t skip[256];
    while (s.bytesLeft > 0) {
      const auto n = std::min<std::uint32_t>(s.bytesLeft, sizeof skip);
      read(context, skip, n);
      s.bytesLeft -= n;
    }
  }
  std::uint8_t size[2];
  read(context, size, 2);
  s.started = true;
  s.bytesLeft = static_cast<std::uint32_t>(size[0] | size[1] << 8);
  s.pointsLeft = s.sixteenBit ? kItBlockPoints16 : kItBlockPoints8;
  s.chunkAt = s.chunkCount = 0;
  s.bits = 0;
  s.bitCount = 0;
  s.broken = false;
  s.width = s.sixteenBit ? 17 : 9;
  s.sum = 0;
  s.secondTotal = 0;
}

// The next point of the block, or false when its data ends or is wrong.
bool NextPoint(ItUnpacker& s, PackedByteSource read, void* context, std::int32_t& point) {
  const int pointBits = s.sixteenBit ? 16 : 8;
  const int widest = pointBits + 1;
  const int changeBits = s.sixteenBit ? 4 : 3;
  for (;;) {
    if (s.width < 1 || s.width > widest) return false;
    std::uint32_t value = 0;
    if (!ReadBits(s, read, context, s.width, value)) return false;
    const int width = s.width;
    if (width < 7) {
      // The highest value of a narrow code announces a new width.
      if (value == 1u << (width - 1)) {
        std::uint32_t next = 0;
        if (!ReadBits(s, read, context, changeBits, next)) return false;
        ++next;
        s.width = static_cast<std::uint8_t>(next < static_cast<std::uint32_t>(width) ? next : next + 1);
        continue;
      }
    } else if (width < widest) {
      // The values just above the middle of the range name the new width.
      const std::uint32_t border = ((s.sixteenBit ? 0xFFFFu : 0xFFu) >> (widest - width)) - (s.sixteenBit ? 8u : 4u);
      if (value > border && value <= border + (s.sixteenBit ? 16u : 8u)) {
        const std::uint32_t next = value - border;
        s.width = static_cast<std::uint8_t>(next < static_cast<std::uint32_t>(width) ? next : next + 1);
        continue;
      }
    } else if ((value & (1u << pointBits)) != 0) {
      // The widest code: its top bit announces a new width in the low bits.
      s.width = static_cast<std::uint8_t>((value + 1) & 0xFF);
      continue;
    }
    // The difference, its sign from the code's top bit (narrow codes) or the point's.
    std::int32_t difference = 0;
    if (width < pointBits) {
      const std::uint32_t sign = 1u << (width - 1);
      difference = static_cast<std::int32_t>(value ^ sign) - static_cast<std::int32_t>(sign);
    } else {
      const std::uint32_t mask = (1u << pointBits) - 1;
      const std::uint32_t sign = 1u << (pointBits - 1);
      difference = static_cast<std::int32_t>((value & mask) ^ sign) - static_cast<std::int32_t>(sign);
    }
    // The sums wrap at the points' width, as the tracker's registers do.
    auto wrap = [pointBits](std::int32_t v) {
      const std::uint32_t mask = (1u << pointBits) - 1;
      const std::uint32_t sign = 1u << (pointBits - 1);
      return static_cast<std::int32_t>((static_cast<std::uint32_t>(v) & mask) ^ sign) - static_cast<std::int32_t>(sign);
    };
    s.sum = wrap(s.sum + difference);
    s.secondTotal = wrap(s.secondTotal + s.sum);
    point = s.secondSum ? s.secondTotal : s.sum;
    return true;
  }
}

}  // namespace

void UnpackItPoints(ItUnpacker& state, PackedByteSource read, void* context, std::int16_t* out, std::uint32_t count) {
  for (std::uint32_t i = 0; i < count; ++i) {
    if (state.pointsLeft == 0) StartBlock(state, read, context);
    --state.pointsLeft;
    std::int32_t point = 0;
    if (!state.broken && !NextPoint(state, read, context, point)) {
      state.broken = true;
      point = 0;
    }
    out[i] = static_cast<std::int16_t>(point);
  }
}

}  // namespace devices
