// Instruments that choose one of several samples by the note played, with volume and
// panning envelopes, a fade-out and an automatic vibrato (XM), and the samples they play.
// They stand beside the song's 80-byte instrument records, which MOD and S3M songs use;
// a song of this kind leaves those records empty. Static, like the song: nothing here is
// allocated per load.
#pragma once
#include <cstdint>

#include "hooks/output.h"
#include "player/song.h"

namespace player {

constexpr int kMaxMultiInstruments = 128;  // numbered 1..128; 0 = none
constexpr int kMaxSamples = hooks::kSampleSlots;  // numbered 1..kMaxSamples - 1; 0 = none
constexpr int kEnvelopePoints = 25;
constexpr int kKeyboardNotes = 120;  // notes 0..119: octave x 12 + semitone

// Envelope flags.
constexpr std::uint8_t kEnvelopeOn = 0x01;
constexpr std::uint8_t kEnvelopeSustain = 0x02;
constexpr std::uint8_t kEnvelopeLoop = 0x04;

struct EnvelopePoint {
  std::uint16_t tick;  // ticks from the note's start; rising from point to point
  std::int8_t value;   // volume 0..64, pan 0..64 (32 = the middle)
};

// Between two points the value moves in a straight line; sustain holds the envelope
// between sustainStart and sustainEnd (one point in XM) until the key is released; the
// loop goes back from loopEnd to loopStart.
struct Envelope {
  std::uint8_t flags;
  std::uint8_t count;  // points in use, 0..kEnvelopePoints
  std::uint8_t sustainStart;
  std::uint8_t sustainEnd;
  std::uint8_t loopStart;
  std::uint8_t loopEnd;
  EnvelopePoint points[kEnvelopePoints];
};

// Waveforms of the automatic vibrato.
constexpr std::uint8_t kAutoVibratoSine = 0;
constexpr std::uint8_t kAutoVibratoSquare = 1;
constexpr std::uint8_t kAutoVibratoRampDown = 2;
constexpr std::uint8_t kAutoVibratoRampUp = 3;

struct MultiInstrument {
  ShortString<31> name;
  std::uint8_t sampleCount;                // samples the file gives the instrument
  std::uint16_t sampleOf[kKeyboardNotes];  // the sample (in songSamples) each note plays; 0 = none
  Envelope volumeEnvelope;
  Envelope panEnvelope;
  std::uint16_t fadeOut;  // taken from the fade-out volume (32768 = full) each tick after the key is released
};

// Loop kinds of a sample, as the output paths take them.
constexpr std::uint8_t kLoopNone = hooks::kNoLoop;
constexpr std::uint8_t kLoopForward = hooks::kForwardLoop;
constexpr std::uint8_t kLoopPingPong = hooks::kPingPongLoop;

struct SongSample {
  ShortString<31> name;
  std::uint8_t kind;        // 1 = a sample with data
  std::uint8_t bits;        // 8 or 16 bits per point
  std::uint8_t looped;      // kLoopNone, kLoopForward, kLoopPingPong
  std::uint8_t volume;      // default volume 0..64
  std::uint8_t pan;         // default pan 0 (left) .. 255 (right)
  std::int8_t relativeNote; // semitones added to the note played
  std::int8_t finetune;     // in 1/128 semitone
  std::int32_t length;      // points
  std::int32_t loopStart;   // points
  std::int32_t loopEnd;     // points, exclusive
  // The automatic vibrato (XM gives it per instrument: each of its samples has a copy).
  std::uint8_t vibratoType;
  std::uint8_t vibratoSweep;   // ticks to reach the full depth
  std::uint8_t vibratoDepth;   // 0..15
  std::uint8_t vibratoRate;    // 0..63
  // While loading: where the data lies in the file, in bytes. After the store has taken
  // it: what the store keeps of it (the mixer: its first EMS page and page count).
  std::uint32_t dataOffset;
  std::uint32_t emsPages;
};

extern MultiInstrument multiInstruments[kMaxMultiInstruments + 1];
extern SongSample songSamples[kMaxSamples];

// Empties every multi-sample instrument and sample.
void ResetMultiInstruments();

}  // namespace player
