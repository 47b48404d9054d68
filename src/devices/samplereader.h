// Reading a sample's data from the module file as the points the sample stores hold.
//
// An instrument's `length`, `loopStart` and `loopEnd` count sample points. By default a
// store keeps one byte per point, and points of other kinds are reduced as they are read:
//   - 16-bit points are little-endian words; the high byte is kept;
//   - stereo data is one whole block of `length` left points followed by the right block;
//     reading `length` points from the sample's start takes the left channel; a store
//     that keeps the right one reads on after StartRightChannel.
// A sample kept `wide` (hooks::Sample) has its 16-bit points delivered whole, two bytes
// each, low byte first, whichever order the file writes them in. Points written as differences (XM's delta and ADPCM encodings)
// are delivered as the points themselves, and so are IT's compressed blocks (their left
// channel's blocks come first); unsigned points marked so are delivered signed. The
// decoder's state lives in the format, so that a sample may be read in parts.
// The bytes delivered are the file's own (unsigned for S3M, signed for MOD and XM); the
// store subtracts its sign value afterwards, as for plain 8-bit data.
//
// How a sample store uses it: where it would read `count` points of a sample with
// BlockRead, it calls
//   ReadSampleBytes(file, destination, count, format);
// with a format made once per sample by SampleFormatOf(sample). The destination receives
// exactly count x StoredBytes(format) bytes.
#pragma once
#include <cstdint>

#include "devices/itpacked.h"
#include "hooks/output.h"
#include "pc/runtime.h"

namespace devices {

struct SampleFormatInfo {
  std::uint8_t bytesPerPoint = 1;  // in the file: 1 for 8-bit data, 2 for 16-bit data
  bool wide = false;               // 16-bit points delivered whole
  std::uint8_t encoding = hooks::kPlainPoints;
  // The decoder's state from one read of the sample to the next.
  std::int32_t last = 0;
  bool tableRead = false;
  std::int8_t table[16] = {};
  bool nibbleLeft = false;
  std::uint8_t pendingNibble = 0;
  bool unsignedPoints = false;  // made signed as they are read
  bool bigEndian = false;       // 16-bit words high byte first
  ItUnpacker packed;            // IT's compressed blocks
};

// Instrument flag bits that describe the sample data.
constexpr std::uint8_t kSampleStereo = 0x02;
constexpr std::uint8_t kSample16Bit = 0x04;

// The format of an instrument's sample data from its `flags`.
SampleFormatInfo SampleFormatOf(std::uint8_t flags);
// The format of a sample as a store takes it: its flags, encoding and depth.
SampleFormatInfo SampleFormatOf(const hooks::Sample& sample);
// Bytes a store keeps per point: 2 for 16-bit points kept wide, else 1.
inline std::uint32_t StoredBytes(const SampleFormatInfo& format) {
  return format.wide && format.bytesPerPoint == 2 ? 2u : 1u;
}
// Bytes the file holds for `points` points (the left block of stereo data); not for IT's
// compressed data, whose blocks give their own sizes.
std::uint32_t FileBytes(const SampleFormatInfo& format, std::uint32_t points);

// Reads `count` sample points from the file's current position and stores them at
// `destination`. The file is left after the last point read. A read that the file cannot
// satisfy ends the program with the run-time's I/O error (100 for a file that ends
// early), as the stores' own reads do.
void ReadSampleBytes(pc::rt::File& file, void* destination, std::uint32_t count, SampleFormatInfo& format);
// The left channel of stereo data read whole: the reads that follow take the right
// channel's points, whose differences start again from zero and whose compressed data
// starts a block of its own.
void StartRightChannel(SampleFormatInfo& format);

}  // namespace devices
