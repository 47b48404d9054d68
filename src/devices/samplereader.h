// Reading a sample's data from the module file as the 8-bit points the sample stores hold.
//
// Samples are kept in sample memory as one byte per sample point, and an instrument's
// `length`, `loopStart` and `loopEnd` count sample points. S3M files may hold 16-bit
// and/or stereo samples (instrument flags bit 2 and bit 1); their points are reduced to
// 8 bits as they are read, so the stores stay byte stores:
//   - 16-bit points are little-endian words; the high byte is kept;
//   - stereo data is one whole block of `length` left points followed by the right block;
//     reading `length` points from the sample's start takes the left channel, and the
//     right block is never read.
// The bytes delivered are the file's own (unsigned for S3M, signed for MOD); the store
// subtracts its sign value afterwards, as for plain 8-bit data. MOD instruments have
// flags 0 and are read byte for byte.
//
// How a sample store uses it: where it would read `count` sample bytes of a sample
// with BlockRead, it calls
//   ReadSampleBytes(file, destination, count, SampleFormatOf(sample.flags));
// with `count` in sample points (the same numbers it already works with: `length`, its
// block sizes). The destination receives exactly `count` bytes.
#pragma once
#include <cstdint>

#include "pc/runtime.h"

namespace devices {

struct SampleFormatInfo {
  std::uint8_t bytesPerPoint = 1;  // 1 for 8-bit data, 2 for 16-bit data
};

// Instrument flag bits that describe the sample data.
constexpr std::uint8_t kSampleStereo = 0x02;
constexpr std::uint8_t kSample16Bit = 0x04;

// The format of an instrument's sample data from its `flags`.
SampleFormatInfo SampleFormatOf(std::uint8_t flags);

// Reads `count` sample points from the file's current position and stores one byte per
// point at `destination`. The file is left after the last point read. A read that the
// file cannot satisfy ends the program with the run-time's I/O error (100 for a file
// that ends early), as the stores' own reads do.
void ReadSampleBytes(pc::rt::File& file, void* destination, std::uint32_t count,
                     const SampleFormatInfo& format);

}  // namespace devices
