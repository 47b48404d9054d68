// Instrument synthesis: every sample of the song is computed here from oscillators,
// shaped noise and envelopes. Sample data is 8-bit signed, starts with two zero bytes
// (MOD players skip them) and has an even length; loops are given in bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mkassets {

struct Sample {
  std::string name;
  std::vector<int8_t> data;
  uint32_t loopStart = 0;   // bytes; meaningful only when loopLength > 0
  uint32_t loopLength = 0;  // bytes; 0 = plays once
  uint8_t volume = 64;      // default volume 0..64
};

// Playback rate in Hz of a note byte (octave in the high nibble, semitone in the low one)
// for a sample whose C-4 rate is 8363 Hz, from the same period table the player uses.
double NoteRate(uint8_t note);

// The note bytes at which the drum samples are meant to be played: each drum is rendered
// at exactly that note's rate, so it sounds as designed there.
constexpr uint8_t kKickNote = 0x50;  // C-5
constexpr uint8_t kSnareNote = 0x50;
constexpr uint8_t kHatNote = 0x59;

// Melodic instruments sound this many semitones below the written note: their waveforms
// are built with 32 (lead), 64 (pads) and 128 (bass) samples per cycle at 8363 Hz.
constexpr int kLeadTranspose = 0;
constexpr int kPadTranspose = 12;
constexpr int kBassTranspose = 24;

Sample MakeKick();
Sample MakeSnare();
Sample MakeClosedHat();
Sample MakeOpenHat();
Sample MakeBass();
Sample MakeLead();
Sample MakePad(bool major);
Sample MakeChip();

}  // namespace mkassets
