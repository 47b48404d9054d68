// The output path between the player and the sound device: the procedures that the device
// configuration installs as a whole, the fill position of sample memory the loaders pass
// to the stores, and the sample description a store works from. Without a device the
// table holds only the interrupt line: nothing is started and no sample is stored.
#pragma once
#include <cstdint>

#include "pc/runtime.h"

namespace hooks {

// Slots 0..kSampleSlots - 1 name a song's samples: a MOD or S3M song's instrument
// numbers 0..99, or the samples of an XM song's instruments, numbered through.
constexpr int kSampleSlots = 4000;

// A sample as a store takes it from its instrument record, and what the store kept of it:
// the loader writes the fields back into the record.
struct Sample {
  std::uint8_t kind;        // 1 = a sample with data; a store sets 0 for one it cannot play
  std::int32_t length;      // sample points
  std::int32_t loopStart;
  std::int32_t loopEnd;     // exclusive
  std::uint8_t looped;      // kNoLoop, kForwardLoop, kPingPongLoop (back and forth)
  std::uint8_t flags;       // the data's format: bit 1 stereo, bit 2 16-bit points
  std::uint32_t dataOffset; // where the store put it (the mixer: its first EMS page)
  std::uint32_t emsPages;   // the mixer: the EMS pages it takes
  // How the points are written in the file and kept, beyond the flags: their encoding;
  // 16-bit points kept at their full depth; the whole sample kept however long, its loop
  // played exactly and in either direction (XM). Without them a store keeps one byte per
  // point, up to what its layout holds.
  std::uint8_t encoding = 0;  // kPlainPoints, kDeltaPoints, kAdpcmPoints, kItPacked...
  bool wide = false;
  bool whole = false;
  // Points written unsigned (the middle of their range is silence): the reader makes
  // them signed, 16-bit ones whole, so that the store's sign is 0 (IT).
  bool unsignedPoints = false;
  // 16-bit points written high byte first (IT); the reader delivers them low byte first.
  bool bigEndian = false;
  // A sustain loop (IT), played in place of the loop from the start until the voice is
  // released (VF_RELEASE): kNoLoop or the loop's kind, and its points (the end exclusive).
  // A sample that has one keeps its points as they are: no seam is written after either
  // loop, so that neither overwrites points the other plays.
  std::uint8_t sustainLooped = 0;
  std::int32_t sustainStart = 0;
  std::int32_t sustainEnd = 0;
  // Two channels (IT; with `whole` and flags bit 1): the file holds the left channel's
  // points, then the right's. The software mixer, whose sum is mono, keeps them mixed into
  // one; the UltraSound keeps both, the right's copy `rightAt` bytes after the left's
  // start, for a voice of its own.
  std::uint32_t rightAt = 0;
};

// Sample::looped.
constexpr std::uint8_t kNoLoop = 0;
constexpr std::uint8_t kForwardLoop = 1;
constexpr std::uint8_t kPingPongLoop = 2;

// Sample::encoding: points as they are; each point as its difference from the one before
// (XM); 4-bit differences through a 16-entry table that leads the data (ModPlug's ADPCM
// in XM and IT files, 8-bit points); Impulse Tracker's compressed blocks of differences,
// summed once (IT 2.14) or twice (IT 2.15).
constexpr std::uint8_t kPlainPoints = 0;
constexpr std::uint8_t kDeltaPoints = 1;
constexpr std::uint8_t kAdpcmPoints = 2;
constexpr std::uint8_t kItPacked = 3;
constexpr std::uint8_t kItPacked215 = 4;

struct OutputPath {
  std::uint16_t irq = 0;  // the device's interrupt line, whose vector the player takes
  // The player's initialisation: the card's sample memory made ready (the UltraSound's
  // first bytes zeroed), then the card started with its handler on the line's vector.
  void (*ClearSampleMemory)() = nullptr;
  void (*Start)(std::uint8_t vector) = nullptr;
  // The player's shutdown and exit handler: the card silenced and given back.
  void (*Stop)() = nullptr;
  // The loaders: instrument n's sample from the file, positioned at its data, into sample
  // memory at cursor (moved on), converted to signed 8-bit by subtracting sign.
  void (*StoreSample)(pc::rt::File& file, std::uint32_t& cursor, int instrument, Sample& sample,
                      std::uint8_t sign) = nullptr;
  // The start of an S3M load: every instrument's sample forgotten, its address back at 0
  // (the silent bytes at the start of sample memory).
  void (*ForgetSamples)() = nullptr;
  // The song's release: its samples given back (sampleCursor is back at 16).
  void (*FreeSamples)() = nullptr;
  // The start and stop of a song: lastVoice has changed, and the tick budget starts again
  // from `budget` (the UltraSound's voice count and its 625 Hz pacing).
  void (*VoicesChanged)(std::uint16_t budget) = nullptr;
  // The 625 Hz pacing of the UltraSound path: the ramps' end at every interrupt, and the
  // voice requests carried out once per tick.
  void (*ServiceVoices)() = nullptr;
  void (*UpdateVoices)() = nullptr;
  // The software mixer's rate, which the samples per tick follow.
  std::uint16_t (*MixRate)() = nullptr;
  // A stereo sample plays as two voices, its left and right channels, each on its side
  // (the UltraSound); else as one voice of its channels mixed.
  bool stereoVoicePairs = false;
};

extern OutputPath outputPath;

// The song's amplification of a software mix, as ScreamTracker 3's Sound Blaster mix took
// the song's master volume: the mix's sums are scaled by mixAmplification / 64 before
// they saturate. 64 leaves the mix at its own level, the level every MOD plays at (an S3M
// at ScreamTracker's usual 48 then plays 2.5 dB below a MOD, the balance libopenmpt keeps
// between the two formats). The loader sets it for each song; a card that sets its
// voices' volumes in hardware plays them at those volumes whatever it says.
constexpr std::uint8_t kPlainAmplification = 64;
extern std::uint8_t mixAmplification;

// The fill position of sample memory, shared by the stores (16 after the player's
// initialisation and after a song's release).
extern std::uint32_t sampleCursor;
// Where each instrument's sample starts in UltraSound memory, beside the instrument
// records: 0 until a store sets it; the mixer's store, which keeps samples elsewhere,
// sets its entries to 0.
extern std::uint32_t SampleAddress[kSampleSlots];

// The loader's 8 KB read buffer while a load runs (null otherwise); the UltraSound's store
// reads sample data through it.
constexpr std::uint32_t kLoadBufferBytes = 8192;
extern std::uint8_t* loadBuffer;

}  // namespace hooks
