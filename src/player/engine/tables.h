// Constant tables of the playback engine: the note periods of one octave and the three
// vibrato waveforms.
#pragma once
#include <cstdint>

namespace player {

// Periods of the semitones C..B in octave 0 divided by 16 (C-4 at 8363 Hz is 1712);
// indexes 12..15 repeat C.
extern const std::uint16_t NotePeriods[16];

// ProTracker's Amiga periods (a quarter of the engine's periods) of the notes C-2 to B-6
// as the note bytes number them, at finetune 0: the periods MOD patterns hold.
constexpr int kAmigaPeriodNotes = 60;
constexpr int kAmigaFirstOctave = 2;
extern const std::uint16_t AmigaPeriods[kAmigaPeriodNotes];
// ProTracker's Amiga periods of its lowest octave (C-3 .. B-3 as the note bytes number
// them) for the finetunes 0..15 (0..7 up, 8..15 = -8..-1 eighths of a semitone).
extern const std::uint16_t ProTrackerFinetunePeriods[16][12];

constexpr std::uint8_t kWaveSine = 0;
constexpr std::uint8_t kWaveRamp = 1;
constexpr std::uint8_t kWaveSquare = 2;

// Vibrato waveforms, 64 entries each in -64..64: sine, ramp, square.
extern const std::int8_t VibratoWaves[3][64];

// The waveform a waveform command selects: bits 2 and 3 (keep the position) have no use
// here, since notes never reset the position; 3 is taken as the sine.
inline std::uint8_t VibratoWaveform(std::uint8_t value) {
  const std::uint8_t wave = value & 3;
  return wave == 3 ? kWaveSine : wave;
}

}  // namespace player
