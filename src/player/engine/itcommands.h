// Impulse Tracker's commands as the IT loader keeps them (their letter's number), the
// ranges of its volume column, and the row and tick passes of an IT song.
#pragma once
#include <cstdint>

namespace player::it {

constexpr std::uint8_t kSetSpeed = 1;         // A
constexpr std::uint8_t kPositionJump = 2;     // B
constexpr std::uint8_t kPatternBreak = 3;     // C (a row number)
constexpr std::uint8_t kVolumeSlide = 4;      // D
constexpr std::uint8_t kPortaDown = 5;        // E
constexpr std::uint8_t kPortaUp = 6;          // F
constexpr std::uint8_t kTonePorta = 7;        // G
constexpr std::uint8_t kVibrato = 8;          // H
constexpr std::uint8_t kTremor = 9;           // I
constexpr std::uint8_t kArpeggio = 10;        // J
constexpr std::uint8_t kVibratoSlide = 11;    // K
constexpr std::uint8_t kTonePortaSlide = 12;  // L
constexpr std::uint8_t kChannelVolume = 13;   // M
constexpr std::uint8_t kChannelSlide = 14;    // N
constexpr std::uint8_t kSampleOffset = 15;    // O
constexpr std::uint8_t kPanSlide = 16;        // P
constexpr std::uint8_t kRetrigger = 17;       // Q
constexpr std::uint8_t kTremolo = 18;         // R
constexpr std::uint8_t kSpecial = 19;         // S, by the parameter's high nibble
constexpr std::uint8_t kTempo = 20;           // T: 20h..FFh set; 0x slides down, 1x up
constexpr std::uint8_t kGlobalVolume = 22;    // V
constexpr std::uint8_t kGlobalSlide = 23;     // W
constexpr std::uint8_t kFineVibrato = 21;     // U
constexpr std::uint8_t kSetPan = 24;          // X
constexpr std::uint8_t kPanbrello = 25;       // Y
constexpr std::uint8_t kMacro = 26;           // Z: the filter, by the song's macros

// S's sub-commands.
constexpr std::uint8_t kVibratoWave = 0x3;
constexpr std::uint8_t kTremoloWave = 0x4;
constexpr std::uint8_t kPanbrelloWave = 0x5;
constexpr std::uint8_t kNoteActions = 0x7;  // S70..S72 on past notes, S73..S76 the note's own,
                                            // S77..S7C the envelopes paused and resumed
constexpr std::uint8_t kPan = 0x8;
constexpr std::uint8_t kHighOffset = 0xA;
constexpr std::uint8_t kPatternLoop = 0xB;
constexpr std::uint8_t kNoteCut = 0xC;
constexpr std::uint8_t kNoteDelay = 0xD;
constexpr std::uint8_t kRowDelay = 0xE;
constexpr std::uint8_t kActiveMacro = 0xF;  // the macro Z00..Z7F plays

// The volume column's byte.
constexpr std::uint8_t kColumnFineUp = 65;      // 65..74: fine volume up 0..9
constexpr std::uint8_t kColumnFineDown = 75;    // 75..84
constexpr std::uint8_t kColumnSlideUp = 85;     // 85..94
constexpr std::uint8_t kColumnSlideDown = 95;   // 95..104
constexpr std::uint8_t kColumnPitchDown = 105;  // 105..114
constexpr std::uint8_t kColumnPitchUp = 115;    // 115..124
constexpr std::uint8_t kColumnPan = 128;        // 128..192: pan 0..64
constexpr std::uint8_t kColumnPorta = 193;      // 193..202: tone portamento by a table
constexpr std::uint8_t kColumnVibrato = 203;    // 203..212

}  // namespace player::it

namespace player {

// The row pass: every channel's note, instrument and volume column (unless its note is
// delayed) and the first-tick work of its command; the song position as the row leaves
// it.
void ItRowPass();
// The tick pass, after the row pass when the tick started a row: the commands of the
// other ticks, then every channel's envelopes and fade-out into its voice.
void ItTickPass(bool rowStart);

}  // namespace player
