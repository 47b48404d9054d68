// FastTracker 2's commands as an XM's cells keep them, and the passes that play them:
// the row pass on a row's first tick, the tick pass on every tick.
#pragma once
#include <cstdint>

namespace player::xm {

// Effects 0..F as in ProTracker, then the letters from G (16).
constexpr std::uint8_t kArpeggio = 0x0;
constexpr std::uint8_t kPortaUp = 0x1;
constexpr std::uint8_t kPortaDown = 0x2;
constexpr std::uint8_t kTonePorta = 0x3;
constexpr std::uint8_t kVibrato = 0x4;
constexpr std::uint8_t kTonePortaSlide = 0x5;
constexpr std::uint8_t kVibratoSlide = 0x6;
constexpr std::uint8_t kTremolo = 0x7;
constexpr std::uint8_t kSetPan = 0x8;
constexpr std::uint8_t kSampleOffset = 0x9;
constexpr std::uint8_t kVolumeSlide = 0xA;
constexpr std::uint8_t kPositionJump = 0xB;
constexpr std::uint8_t kSetVolume = 0xC;
constexpr std::uint8_t kPatternBreak = 0xD;
constexpr std::uint8_t kExtended = 0xE;
constexpr std::uint8_t kSpeedTempo = 0xF;
constexpr std::uint8_t kGlobalVolume = 16;  // G
constexpr std::uint8_t kGlobalSlide = 17;   // H
constexpr std::uint8_t kKeyOff = 20;        // K
constexpr std::uint8_t kEnvelopeTick = 21;  // L
constexpr std::uint8_t kPanSlide = 25;      // P
constexpr std::uint8_t kMultiRetrig = 27;   // R
constexpr std::uint8_t kTremor = 29;        // T
constexpr std::uint8_t kExtraFine = 33;     // X

// Sub-commands of E (the parameter's high nibble) and X.
constexpr std::uint8_t kFinePortaUp = 0x1;
constexpr std::uint8_t kFinePortaDown = 0x2;
constexpr std::uint8_t kVibratoWave = 0x4;
constexpr std::uint8_t kFinetune = 0x5;
constexpr std::uint8_t kPatternLoop = 0x6;
constexpr std::uint8_t kTremoloWave = 0x7;
constexpr std::uint8_t kRetrigger = 0x9;
constexpr std::uint8_t kFineVolumeUp = 0xA;
constexpr std::uint8_t kFineVolumeDown = 0xB;
constexpr std::uint8_t kNoteCut = 0xC;
constexpr std::uint8_t kNoteDelay = 0xD;
constexpr std::uint8_t kPatternDelay = 0xE;

// The volume column's commands: the high nibble of the file's byte (the cell keeps
// 60h..FFh 10h lower; 10h..50h, volumes, as 0..64).
constexpr std::uint8_t kColumnNone = 0x0;
constexpr std::uint8_t kColumnVolume = 0x1;
constexpr std::uint8_t kColumnSlideDown = 0x6;
constexpr std::uint8_t kColumnSlideUp = 0x7;
constexpr std::uint8_t kColumnFineDown = 0x8;
constexpr std::uint8_t kColumnFineUp = 0x9;
constexpr std::uint8_t kColumnVibratoSpeed = 0xA;
constexpr std::uint8_t kColumnVibrato = 0xB;
constexpr std::uint8_t kColumnPan = 0xC;
constexpr std::uint8_t kColumnPanLeft = 0xD;
constexpr std::uint8_t kColumnPanRight = 0xE;
constexpr std::uint8_t kColumnTonePorta = 0xF;

}  // namespace player::xm

namespace player {

// The row pass: every channel's note, instrument and volume column (unless its note is
// delayed) and the first-tick work of its effect; the song position as the row leaves it.
void XmRowPass();
// The tick pass, after the row pass when the tick started a row: the effects of the
// other ticks (also on the first tick of a row a pattern delay repeats), then every
// channel's envelopes, fade-out and automatic vibrato into its voice.
void XmTickPass(bool rowStart);

}  // namespace player
