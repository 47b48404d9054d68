/*
 * Forwards sample blocks to the current host and works out their rate and frame size, keeping no
 * state.
 */
#include "pc/audio.h"

#include "pc/machine.h"

namespace pc {

void WriteAudio(const AudioBlock& block) {
  Host* host = CurrentHost();
  if (host != nullptr && block.frames > 0) host->OnAudio(block);
}

double ExactRate(const AudioBlock& block) {
  // A zero in either half selects the whole-number rate, so the division below never has a zero
  // divisor.
  if (block.rateNumerator == 0 || block.rateDenominator == 0) return block.rate;
  return static_cast<double>(block.rateNumerator) / static_cast<double>(block.rateDenominator);
}

std::size_t BytesPerFrame(SampleFormat format) {
  switch (format) {
    case SampleFormat::U8Mono: return 1;
    case SampleFormat::S16Mono: return 2;
    case SampleFormat::S16Stereo: return 4;
    case SampleFormat::F32Stereo: return 8;
  }
  // Reached only by a value outside the enumerators.
  return 0;
}

bool IsStereo(SampleFormat format) { return format == SampleFormat::S16Stereo || format == SampleFormat::F32Stereo; }

}  // namespace pc
