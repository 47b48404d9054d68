// Instruments that choose one of several samples by the note played, with volume and
// panning envelopes, a fade-out and an automatic vibrato (XM; IT adds a pitch or filter
// envelope, new note actions and more), and the samples they play.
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

constexpr std::uint8_t kEnvelopeFilter = 0x80;  // IT: the pitch envelope drives the filter

struct EnvelopePoint {
  std::uint16_t tick;  // ticks from the note's start; rising from point to point
  std::int8_t value;   // volume 0..64, pan 0..64 (32 = the middle), pitch -32..32 (IT)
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
constexpr std::uint8_t kAutoVibratoRandom = 4;  // IT

struct MultiInstrument {
  ShortString<31> name;
  std::uint8_t sampleCount;                // samples the file gives the instrument
  std::uint16_t sampleOf[kKeyboardNotes];  // the sample (in songSamples) each note plays; 0 = none
  Envelope volumeEnvelope;
  Envelope panEnvelope;
  std::uint16_t fadeOut;  // taken from the fade-out volume (32768 = full) each tick after the key is released
  // IT's instruments beside XM's.
  std::uint8_t noteOf[kKeyboardNotes];  // the note each key plays its sample at (XM plays the key)
  Envelope pitchEnvelope;               // kEnvelopeFilter: the filter's cutoff instead
  std::uint8_t newNoteAction;           // kNoteActionCut...
  std::uint8_t duplicateCheck;          // kDuplicateOff...
  std::uint8_t duplicateAction;         // kDuplicateCut...
  std::int8_t pitchPanSeparation;       // -32..32: pan moved by the note's distance from the centre
  std::uint8_t pitchPanCentre;          // a note 0..119
  std::uint8_t globalVolume;            // 0..128
  std::uint8_t defaultPan;              // 0..64, or kNoDefaultPan
  std::uint8_t randomVolume;            // variation in percent, 0..100
  std::uint8_t randomPan;               // 0..64
  std::uint8_t filterCutoff;            // 0..127, or kNoFilterValue
  std::uint8_t filterResonance;         // 0..127, or kNoFilterValue
};

// New note actions: what becomes of a channel's note when the next one starts.
constexpr std::uint8_t kNoteActionCut = 0;
constexpr std::uint8_t kNoteActionContinue = 1;
constexpr std::uint8_t kNoteActionOff = 2;
constexpr std::uint8_t kNoteActionFade = 3;
// Duplicate checks: which of the channel's older notes a new one replaces, and how.
constexpr std::uint8_t kDuplicateOff = 0;
constexpr std::uint8_t kDuplicateNote = 1;
constexpr std::uint8_t kDuplicateSample = 2;
constexpr std::uint8_t kDuplicateInstrument = 3;
constexpr std::uint8_t kDuplicateCut = 0;
constexpr std::uint8_t kDuplicateOffAction = 1;
constexpr std::uint8_t kDuplicateFade = 2;
constexpr std::uint8_t kNoDefaultPan = 0xFF;
constexpr std::uint8_t kNoFilterValue = 0xFF;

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
  // IT's samples beside XM's: the pitch by the rate of C-5 in place of relativeNote and
  // finetune; a sustain loop, played while the key is held (before the loop, if both);
  // a volume of their own; the default pan only when set (XM's is always); the vibrato
  // in IT's ranges (depth 0..32, speed 0..64, sweep as IT's rate of depth per tick).
  std::int32_t c5Speed;        // Hz; 0 for XM
  std::uint8_t globalVolume;   // 0..64
  std::uint8_t panSet;         // 1 = `pan` applies
  std::uint8_t sustainLooped;  // kLoopNone, kLoopForward, kLoopPingPong
  std::int32_t sustainStart;
  std::int32_t sustainEnd;     // exclusive
  std::uint8_t stereo;         // 1 = the file holds two whole channels, the left's points first
  std::uint8_t compressed;     // 0, 214 or 215: IT's compressed data of that version
  std::int32_t fileLength;     // the points the file holds, kept or not by the store (IT, XM)
};

extern MultiInstrument multiInstruments[kMaxMultiInstruments + 1];
extern SongSample songSamples[kMaxSamples];

// Empties every multi-sample instrument and sample.
void ResetMultiInstruments();

}  // namespace player
