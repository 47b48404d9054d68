// Impulse Tracker's compressed samples (IT 2.14, and 2.15 with its second integration),
// decoded as a stream so that a store may read a sample in parts.
//
// The data is a run of blocks, each a 16-bit little-endian byte count and that many bytes
// of a bit stream (least significant bit first) that yields up to 32,768 8-bit or 16,384
// 16-bit points. Each code is a difference from the point before, written in a width that
// codes of their own change on the way: a width of 1..6 bits marks a change by its
// highest value followed by the new width in 3 (4) bits; 7..8 (7..16) bits by the values
// just above the middle of the range; 9 (17) bits by the top bit. Every block starts over
// at the widest code with the sum at zero; IT 2.15 adds the sums up a second time. A
// block is left at its byte count, whatever its bits took; a block whose bits run out or
// name a width beyond the widest gives zero for the rest of its points.
#pragma once
#include <cstdint>

namespace devices {

// Reads `count` bytes of the packed data, in the file's order, into `out`.
using PackedByteSource = void (*)(void* context, std::uint8_t* out, std::uint32_t count);

struct ItUnpacker {
  bool sixteenBit = false;
  bool secondSum = false;  // IT 2.15
  // The block under way.
  std::uint32_t pointsLeft = 0;  // 0: the next read starts a block
  std::uint32_t bytesLeft = 0;   // of its data not yet taken from the source
  bool broken = false;           // its data ran out or was wrong: the rest is zero
  std::uint8_t width = 0;
  std::int32_t sum = 0;
  std::int32_t secondTotal = 0;
  std::uint32_t bits = 0;  // not yet used, from the low end
  int bitCount = 0;
  bool started = false;  // a block has been begun (its leftover bytes to pass over)
  std::uint8_t chunk[256] = {};
  std::uint16_t chunkAt = 0;
  std::uint16_t chunkCount = 0;
};

// Points per block.
constexpr std::uint32_t kItBlockPoints8 = 0x8000;
constexpr std::uint32_t kItBlockPoints16 = 0x4000;

// Decodes the next `count` points into `out` (8-bit points in the low byte), taking the
// bytes from the source as they are needed: a block's remaining bytes are taken only when
// the next block begins, so that no byte past the last point's block is read.
void UnpackItPoints(ItUnpacker& state, PackedByteSource read, void* context, std::int16_t* out, std::uint32_t count);

}  // namespace devices
