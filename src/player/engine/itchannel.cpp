/*
 * Keeps the channels, background notes and random generator of an Impulse Tracker song.
 * PrepareStart resets them from the song's header; a new note may then copy the channel's sounding
 * one into the background array.
 */
#include "player/engine/itchannel.h"

#include <algorithm>

namespace player {

std::uint8_t itGlobalVolume = 128;
std::uint32_t itRandom = 1;

int ItBackgroundNotes() {
  int count = 0;
  for (const ItBackgroundNote& note : itBackground) count += note.active ? 1 : 0;
  return count;
}

int ItRandomSwing(int range) {
  itRandom = itRandom * 1103515245u + 12345u;
  // The generator has already stepped, so a range of 0 still uses up a number.
  if (range <= 0) return 0;
  // For range 4 the remainder by 9 is 0..8, and less 4 gives -4..4.
  return static_cast<int>((itRandom >> 16) % static_cast<std::uint32_t>(2 * range + 1)) - range;
}
int ItRandomWave() {
  itRandom = itRandom * 1103515245u + 12345u;
  return static_cast<int>((itRandom >> 16) & 127) - 64;
}

ItChannel itChannels[kMaxChannels];
ItBackgroundNote itBackground[kItVoices];

void ResetItChannels() {
  itGlobalVolume = std::min<std::uint8_t>(song.it.globalVolume, 128);
  itRandom = 1;
  for (int c = 0; c < kMaxChannels; ++c) {
    ItChannel& channel = itChannels[c];
    channel = ItChannel{};
    channel.cell = PatternCell{kNoNote, 0, kNoVolume, kNoEffect, 0};
    channel.command = kNoEffect;
    const std::uint8_t pan = song.it.channelPanning[c] & 0x7F;
    channel.surround = pan == kItSurround;
    // A value above 64 is no position, so the channel takes the middle.
    channel.pan = pan <= 64 ? pan : 32;
    channel.channelVolume = std::min<std::uint8_t>(song.it.channelVolume[c], 64);
    channel.fade = kFullFade;
    channel.cutoff = kOpenCutoff;
    channel.voice = static_cast<std::uint8_t>(c);
    channel.partner = -1;
  }
  for (ItBackgroundNote& note : itBackground) {
    note = ItBackgroundNote{};
    // Left at zero, the partner would claim voice 0.
    note.state.partner = -1;
  }
}

}  // namespace player
