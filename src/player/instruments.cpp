/*
 * Holds the static instrument and sample tables and empties both by zeroing them.
 */
#include "player/instruments.h"

#include <cstring>

namespace player {

MultiInstrument multiInstruments[kMaxMultiInstruments + 1];
SongSample songSamples[kMaxSamples];

void ResetMultiInstruments() {
  std::memset(multiInstruments, 0, sizeof multiInstruments);
  std::memset(songSamples, 0, sizeof songSamples);
}

}  // namespace player
