// The song as data: four channels of 64-row patterns in ProTracker terms (note byte,
// instrument, effect nibble, parameter), an order list and the instruments. Both module
// writers translate this one score, so the MOD and the S3M play the same piece.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "synth.h"

namespace mkassets {

constexpr int kChannels = 4;
constexpr int kRows = 64;
constexpr uint8_t kNoNote = 255;

// ProTracker effect numbers used by the score.
enum Effect : uint8_t {
  kArpeggio = 0x0,
  kPortaUp = 0x1,
  kPortaDown = 0x2,
  kTonePorta = 0x3,
  kVibrato = 0x4,
  kSampleOffset = 0x9,
  kVolumeSlide = 0xA,
  kPositionJump = 0xB,
  kSetVolume = 0xC,
  kPatternBreak = 0xD,
  kExtended = 0xE,
  kSpeed = 0xF,
};

struct Cell {
  uint8_t note = kNoNote;  // octave * 16 + semitone, or kNoNote
  uint8_t instrument = 0;  // 1-based, 0 = none
  uint8_t effect = 0;
  uint8_t param = 0;       // effect 0 with param 0 = no effect

  bool HasEffect() const { return effect != 0 || param != 0; }
};

struct Pattern {
  std::array<std::array<Cell, kChannels>, kRows> rows{};
};

struct Score {
  std::string title;
  std::vector<Sample> instruments;  // instrument n is instruments[n - 1]
  std::vector<Pattern> patterns;
  std::vector<uint8_t> orders;
  uint8_t speed = 6;
  uint8_t tempo = 125;
};

// Instrument numbers of the score.
enum Instrument : uint8_t {
  kKick = 1,
  kSnare,
  kClosedHat,
  kOpenHat,
  kBass,
  kLead,
  kPadMinor,
  kPadMajor,
  kChipArp,
};

// Channel roles.
enum Channel : int { kDrums = 0, kBassLine = 1, kPads = 2, kMelody = 3 };

Score ComposeScore();

}  // namespace mkassets
