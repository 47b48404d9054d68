// The one song held in memory: header, order list, instrument records.
// Pattern cells live in the pattern store, sample data in the output device's memory.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

namespace player {

// A length-prefixed string with room for N characters.
template <std::size_t N>
struct ShortString {
  std::uint8_t length;
  char text[N];
};

// One instrument: exactly the 80-byte layout of an S3M instrument header.
struct Instrument {
  std::uint8_t kind;              // 1 = sampled instrument with data
  char dosName[12];
  std::uint8_t dataParagraph[3];  // high byte, then a little-endian low word
  std::int32_t length;            // bytes
  std::int32_t loopStart;
  std::int32_t loopEnd;           // exclusive
  std::uint8_t volume;            // 0..64
  std::uint8_t finetune;
  std::uint8_t packing;
  std::uint8_t flags;             // bit 0 = loop
  std::int32_t c2Speed;           // Hz of C-4
  std::uint8_t looped;
  std::uint8_t spare[3];
  std::uint32_t emsPages;
  std::uint32_t dataOffset;
  ShortString<27> name;
  char tag[4];
};
static_assert(sizeof(Instrument) == 80, "Instrument must keep the S3M instrument header layout");
static_assert(offsetof(Instrument, length) == 16);
static_assert(offsetof(Instrument, volume) == 28);
static_assert(offsetof(Instrument, c2Speed) == 32);
static_assert(offsetof(Instrument, emsPages) == 40);
static_assert(offsetof(Instrument, name) == 48);
static_assert(offsetof(Instrument, tag) == 76);

// One pattern cell, 5 bytes.
struct PatternCell {
  std::uint8_t note;        // octave << 4 | semitone; 255 none, 254 note off
  std::uint8_t instrument;  // 1..99, 0 none
  std::uint8_t volume;      // 0..64, 255 none
  std::uint8_t effect;      // internal effect code, 255 none
  std::uint8_t param;
};
static_assert(sizeof(PatternCell) == 5);

constexpr std::uint8_t kNoNote = 255;
constexpr std::uint8_t kNoteOff = 254;
constexpr std::uint8_t kNoVolume = 255;
constexpr std::uint8_t kNoEffect = 255;
constexpr std::uint8_t kOrderSkip = 254;
constexpr std::uint8_t kOrderEnd = 255;

constexpr int kMaxChannels = 32;
constexpr int kMaxPatterns = 128;
constexpr int kMaxInstruments = 100;  // records 0..99, 0 = none
constexpr int kRowsPerPattern = 64;
constexpr std::int16_t kFormatMod = 1;
constexpr std::int16_t kFormatS3m = 2;
constexpr std::int32_t kDefaultC2Speed = 8363;

struct Song {
  // Header part: reset as a group at the start of every load.
  ShortString<31> title;
  std::int16_t songLength;
  char signature[4];
  std::int16_t channelCount;
  std::int16_t instrumentCount;
  std::uint8_t channelSettings[32];
  std::uint8_t channelPan[32];
  std::int16_t initialSpeed;
  std::int16_t initialTempo;
  std::int16_t format;
  std::int16_t activeChannels;
  // The rest.
  std::uint8_t OrderList[256];
  std::uint16_t patternCount;
  std::uint8_t patternUsed[128];
  Instrument instruments[kMaxInstruments];
  std::uint8_t loaded;
  std::uint16_t loadStatus;
};

// The song (static: one per program).
extern Song song;

// C2 rates of the MOD finetune values 0..15.
extern const std::int32_t FinetuneRates[16];

// Resets the header part of the song to zero.
void ResetSongHeader();
// Resets all instrument records to zero with c2Speed 8363.
void ResetInstruments();

}  // namespace player
