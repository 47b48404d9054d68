// The internal effect codes of pattern cells and the extended sub-commands of code 14.
#pragma once
#include <cstdint>

namespace player::fx {

constexpr std::uint8_t kArpeggio = 0;
constexpr std::uint8_t kPortaUp = 1;
constexpr std::uint8_t kPortaDown = 2;
constexpr std::uint8_t kTonePorta = 3;
constexpr std::uint8_t kVibrato = 4;
constexpr std::uint8_t kTonePortaSlide = 5;
constexpr std::uint8_t kVibratoSlide = 6;
constexpr std::uint8_t kTremolo = 7;
constexpr std::uint8_t kSetPan = 8;
constexpr std::uint8_t kSampleOffset = 9;
constexpr std::uint8_t kVolumeSlide = 10;
constexpr std::uint8_t kPositionJump = 11;
constexpr std::uint8_t kSetVolume = 12;
constexpr std::uint8_t kPatternBreak = 13;
constexpr std::uint8_t kExtended = 14;
constexpr std::uint8_t kSpeedTempo = 15;
constexpr std::uint8_t kSetSpeed = 16;          // S3M A
constexpr std::uint8_t kS3mPortaDown = 17;      // S3M E
constexpr std::uint8_t kS3mPortaUp = 18;        // S3M F
constexpr std::uint8_t kS3mSpecial = 19;        // S3M S without an extended equivalent
constexpr std::uint8_t kExtraFinePortaUp = 20;  // what S3M FEx becomes; never in a pattern
constexpr std::uint8_t kS3mVolumeSlide = 21;    // S3M D
constexpr std::uint8_t kRetrigSlide = 22;       // S3M Q
constexpr std::uint8_t kGlobalVolume = 23;      // S3M V
constexpr std::uint8_t kFineVibrato = 24;       // S3M U (played by the trackers' rules)
constexpr std::uint8_t kPanbrello = 25;         // S3M Y (played by the trackers' rules)
constexpr std::uint8_t kNone = 255;

// Sub-commands of kExtended (the parameter's high nibble).
constexpr std::uint8_t kFinePortaUp = 1;
constexpr std::uint8_t kFinePortaDown = 2;
constexpr std::uint8_t kWaveform = 4;
constexpr std::uint8_t kTremoloWaveform = 7;
constexpr std::uint8_t kFinetune = 5;
constexpr std::uint8_t kPatternLoop = 6;
constexpr std::uint8_t kPan = 8;
constexpr std::uint8_t kRetrigger = 9;
constexpr std::uint8_t kFineVolumeUp = 10;
constexpr std::uint8_t kFineVolumeDown = 11;
constexpr std::uint8_t kNoteCut = 12;
constexpr std::uint8_t kNoteDelay = 13;
constexpr std::uint8_t kPatternDelay = 14;

}  // namespace player::fx
