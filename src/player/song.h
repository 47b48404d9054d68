// The one song held in memory: header, order list, instrument records.
// Pattern cells live in the pattern store, sample data in the output device's memory.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

#include "hooks/patternstore.h"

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
  std::uint8_t note;        // octave << 4 | semitone; 255 none, 254 note off, 253 cut, 252 fade (IT)
  std::uint8_t instrument;  // 1..99, 0 none
  std::uint8_t volume;      // 0..64, 255 none
  std::uint8_t effect;      // internal effect code, 255 none
  std::uint8_t param;
};
static_assert(sizeof(PatternCell) == 5);

constexpr std::uint8_t kNoNote = 255;
constexpr std::uint8_t kNoteOff = 254;
constexpr std::uint8_t kNoteCut = 253;
constexpr std::uint8_t kNoteFade = 252;
constexpr std::uint8_t kNoVolume = 255;
constexpr std::uint8_t kNoEffect = 255;
constexpr std::uint8_t kOrderSkip = 254;
constexpr std::uint8_t kOrderEnd = 255;

constexpr int kMaxChannels = 32;
constexpr int kMaxPatterns = 128;     // MOD and S3M pattern numbers 0..127
constexpr int kMaxInstruments = 100;  // records 0..99, 0 = none
constexpr int kRowsPerPattern = 64;   // rows of a MOD or S3M pattern, and of a pattern block
constexpr std::int16_t kFormatMod = 1;
constexpr std::int16_t kFormatS3m = 2;
constexpr std::int16_t kFormatXm = 3;
constexpr std::int16_t kFormatIt = 4;

// Pattern numbers an order entry can name (0..253: 254 and 255 are the markers), and
// the blocks the pattern store keeps them in: a pattern of more than 64 rows takes one
// block per 64 rows begun (an XM pattern has up to 256).
constexpr int kMaxPatternNumbers = 256;
constexpr int kMaxRows = 256;
constexpr int kMaxPatternBlocks = hooks::kPatternBlocks;
constexpr std::uint16_t kNoBlock = hooks::kNoBlock;  // no block: the pattern reads as empty cells
constexpr std::int32_t kDefaultC2Speed = 8363;

// The pattern layout of MOD and S3M songs: 64 rows, pattern p in block p; numbers above
// the pattern table (S3M order entries 128..253, the markers) have no block.
constexpr std::array<std::uint16_t, kMaxPatternNumbers> PlainPatternRows() {
  std::array<std::uint16_t, kMaxPatternNumbers> rows{};
  for (auto& r : rows) r = kRowsPerPattern;
  return rows;
}
constexpr std::array<std::uint16_t, kMaxPatternNumbers> PlainPatternBlocks() {
  std::array<std::uint16_t, kMaxPatternNumbers> blocks{};
  for (std::size_t p = 0; p < blocks.size(); ++p) blocks[p] = p < kMaxPatterns ? static_cast<std::uint16_t>(p) : kNoBlock;
  return blocks;
}

// What one of an IT song's MIDI macros does to a channel's filter: Z00..Z7F play the
// channel's parameterised macro (chosen by SFx; by default SF0 sets the cutoff to the
// parameter), Z80..ZFF a fixed one each (by default Z80..Z8F set the resonance to 0, 8
// .. 120, the rest nothing).
struct ItMacro {
  std::uint8_t action;  // kMacroNothing, kMacroCutoff, kMacroResonance, kMacroIgnored
  std::uint8_t value;   // what it sets, 0..127, or kMacroParameter: the Zxx's own
};
constexpr std::uint8_t kMacroNothing = 0;    // empty
constexpr std::uint8_t kMacroCutoff = 1;     // F0 F0 00 value
constexpr std::uint8_t kMacroResonance = 2;  // F0 F0 01 value
constexpr std::uint8_t kMacroIgnored = 3;    // MIDI out or another internal message: not played
constexpr std::uint8_t kMacroParameter = 0xFF;

// What an IT header gives beside the common fields.
struct ItHeader {
  std::uint16_t createdWith;     // the tracker's version word (Cwt/v)
  std::uint16_t compatibleWith;  // the oldest Impulse Tracker that plays it (Cmwt)
  std::uint16_t flags;           // kItStereo...
  std::uint16_t special;         // bit 0: a song message (kItSpecialHistory, kItSpecialMacros)
  std::uint8_t globalVolume;     // 0..128
  std::uint8_t mixVolume;        // 0..128
  std::uint8_t panSeparation;    // 0..128
  std::uint8_t pitchWheelDepth;
  std::uint8_t channelVolume[32];  // 0..64
  std::uint8_t channelPanning[32]; // 0..64, kItSurround; kItChannelMuted added when muted
  // What the loader found the song to use: the resonant filter (Zxx commands, an
  // instrument's cutoff or resonance, a filter envelope).
  std::uint8_t usesFilter;
  // The macros the song's Zxx play: the file's own configuration (`embeddedMacros`) or
  // the tracker's defaults; none in a song saved before Impulse Tracker 2.14, which had
  // no filter.
  ItMacro parameterMacros[16];
  ItMacro fixedMacros[128];
  std::uint8_t embeddedMacros;
};
constexpr std::uint16_t kItStereo = 0x01;
constexpr std::uint16_t kItInstruments = 0x04;  // else the cells' instrument numbers name samples
constexpr std::uint16_t kItLinearSlides = 0x08;
constexpr std::uint16_t kItOldEffects = 0x10;
constexpr std::uint16_t kItCompatibleGxx = 0x20;
constexpr std::uint16_t kItEmbeddedMacros = 0x80;  // the MIDI configuration follows the lists
constexpr std::uint16_t kItWideFilterRange = 0x1000;  // ModPlug's: the cutoff reaches higher
constexpr std::uint16_t kItSpecialHistory = 0x02;  // an edit history follows the lists
constexpr std::uint16_t kItSpecialMacros = 0x08;   // the MIDI configuration follows them
constexpr std::uint8_t kItSurround = 100;
constexpr std::uint8_t kItChannelMuted = 0x80;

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
  // Beside the records above, for formats whose patterns differ in length or whose
  // instruments have several samples (XM). MOD and S3M songs keep 64 rows per pattern,
  // each pattern number in the block of the same number.
  std::array<std::uint16_t, kMaxPatternNumbers> patternRows = PlainPatternRows();    // 1..256
  std::array<std::uint16_t, kMaxPatternNumbers> patternBlock = PlainPatternBlocks();  // its first block
  std::uint8_t restartOrder;   // where the song goes on after its last order (XM)
  std::uint8_t linearSlides;   // XM: 1 = linear frequency table, 0 = Amiga periods
  std::uint16_t sampleCount;   // samples of the multi-sample instruments (XM, IT), 1..sampleCount
  ItHeader it;                 // IT songs
};

// The song (static: one per program).
extern Song song;

// Rows of the pattern an order entry names (64 for a marker).
inline int PatternRows(std::uint8_t pattern) { return song.patternRows[pattern]; }
// The pattern store's block that holds a row of the pattern an order entry names, or
// kNoBlock; the row's cells are row % 64 of the block.
inline std::uint16_t PatternBlockOf(std::uint8_t pattern, int row) {
  const std::uint16_t first = song.patternBlock[pattern];
  return first == kNoBlock ? kNoBlock : static_cast<std::uint16_t>(first + row / kRowsPerPattern);
}

// C2 rates of the MOD finetune values 0..15.
extern const std::int32_t FinetuneRates[16];

// Resets the header part of the song to zero, and the pattern layout to 64 rows per
// pattern, each in the block of its own number.
void ResetSongHeader();
// Resets all instrument records to zero with c2Speed 8363.
void ResetInstruments();

}  // namespace player
