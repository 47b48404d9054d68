// The machine's one audio output. A sound card writes timed blocks of samples at its
// own rate and format; the host converts them to what it plays or records.
#pragma once
#include <cstddef>
#include <cstdint>
#include "pc/time.h"

namespace pc {

enum class SampleFormat : std::uint8_t {
  U8Mono,     // 8-bit unsigned, 80h silence
  S16Mono,    // 16-bit signed, little-endian
  S16Stereo,  // 16-bit signed, left then right
  F32Stereo,  // 32-bit float, left then right; 1.0 is 16-bit full scale, and a sum
              // beyond it is kept (the host's final conversion clips)
};

struct AudioBlock {
  Nanos start = 0;         // emulated time of the first frame
  std::uint32_t rate = 0;  // frames per second, as a whole number
  SampleFormat format = SampleFormat::S16Stereo;
  const void* data = nullptr;
  std::size_t frames = 0;
  // The rate exactly, as the card runs it: rateNumerator / rateDenominator frames per
  // second (a Sound Blaster at time constant D3h: 1,000,000 / 45, 22,222.2 Hz). Both 0
  // when `rate` is exact.
  std::uint64_t rateNumerator = 0;
  std::uint64_t rateDenominator = 0;
};

// A block's frames per second, exactly where the card gave its rate as a fraction.
double ExactRate(const AudioBlock& block);

// Hands a block to the host. Blocks of one card follow each other in time; a gap between
// blocks is silence.
void WriteAudio(const AudioBlock& block);

std::size_t BytesPerFrame(SampleFormat format);
bool IsStereo(SampleFormat format);

}  // namespace pc
