/*
 * Holds the one song and its two resets, which even together leave the order list, the pattern
 * count and use table, and the load state as they were.
 */
#include "player/song.h"

#include <cstring>

namespace player {

Song song;

// Entries 8..15 stand for finetunes -8..-1, so the rate falls from 8757 at index 7 to 7895 at
// index 8.
const std::int32_t FinetuneRates[16] = {8363, 8413, 8463, 8529, 8581, 8651, 8723, 8757,
                                        7895, 7941, 7985, 8046, 8107, 8169, 8232, 8280};

void ResetSongHeader() {
  song.title = {};
  song.songLength = 0;
  std::memset(song.signature, 0, sizeof song.signature);
  song.channelCount = 0;
  song.instrumentCount = 0;
  std::memset(song.channelSettings, 0, sizeof song.channelSettings);
  std::memset(song.channelPan, 0, sizeof song.channelPan);
  song.initialSpeed = 0;
  song.initialTempo = 0;
  song.format = 0;
  song.activeChannels = 0;
  song.patternRows = PlainPatternRows();
  song.patternBlock = PlainPatternBlocks();
  song.restartOrder = 0;
  song.linearSlides = 0;
  song.sampleCount = 0;
  song.it = {};
}

void ResetInstruments() {
  std::memset(song.instruments, 0, sizeof song.instruments);
  // Has to follow the clearing, which would set the rate to 0.
  for (Instrument& instrument : song.instruments) instrument.c2Speed = kDefaultC2Speed;
}

}  // namespace player
