// The channels of an Impulse Tracker song: what a channel keeps from row to row besides
// the record every format shares (its pattern loop). Pitch is kept as FastTracker 2's
// periods (xmpitch.h) a note sounds at when its sample plays C-5 at 8363 Hz, the
// sample's own rate of C-5 scaling the frequency: on the linear table 64 units a
// semitone, on the Amiga table inversely proportional to the frequency.
#pragma once
#include <cstdint>

#include "player/engine/xmchannel.h"
#include "player/song.h"

namespace player {

struct ItChannel {
  std::uint8_t voice;        // the output voice its note plays on
  // The second voice of a stereo sample's note on a path of voice pairs, which plays its
  // right channel beside `voice`'s left; -1 for none.
  std::int8_t partner;
  std::uint8_t note;         // the note played (0..119), for the duplicate check
  std::uint8_t noteInstrument;  // the instrument it was played with
  std::uint8_t noteAction;      // what a new note does to it (the instrument's, or S73..S76)
  double position;           // points played since its start, for a sample without a loop
  PatternCell cell;          // the row's cell, kept for a delayed note
  std::uint8_t command;      // the row's command (A = 1 .. Z = 26), kNoEffect for none
  std::uint8_t param;
  std::uint8_t instrument;   // the last instrument (or, without instruments, sample) number
  std::uint16_t sample;      // in songSamples; 0 = none sounding
  std::int32_t period;       // after slides
  std::int32_t targetPeriod; // of tone portamento
  std::int32_t outPeriod;    // this tick's
  std::int16_t volume;       // the note's, 0..64
  std::uint8_t channelVolume;  // 0..64 (M, N)
  std::uint8_t pan;          // 0..64
  bool surround;
  bool keyOn;
  bool fading;               // the fade-out runs
  std::int32_t fade;         // kFullFade .. 0
  EnvelopeState volumeEnvelope;
  EnvelopeState panEnvelope;
  EnvelopeState pitchEnvelope;
  // S77..S7C pause and resume the envelopes (bit 0 the volume's, 1 the pan's, 2 the pitch
  // or filter one's); those that have taken a tick since the note began, and the tick
  // whose value each one gives while it is paused.
  std::uint8_t envelopesRunning;
  std::uint8_t envelopesBegun;
  std::uint16_t envelopesHeld[3];
  // The resonant filter: the channel's cutoff and resonance, 0..127 (Zxx, the
  // instrument's defaults for its notes), the macro Z00..Z7F plays (SFx), and a note
  // struck this tick, which starts the filter again (and turns it off when the cutoff is
  // 127 and the resonance 0: otherwise an open filter goes on as it was).
  std::uint8_t cutoff;
  std::uint8_t resonance;
  std::uint8_t activeMacro;
  bool struck;
  std::uint8_t retrigCount;
  std::int16_t outVolume;    // this tick's, with tremolo or tremor
  // Oscillators: a 256-step cycle; the wave 0 sine, 1 ramp down, 2 square, 3 random (a new
  // value each tick it plays).
  std::uint8_t vibratoPos, vibratoSpeed, vibratoDepth, vibratoWave;
  std::uint8_t tremoloPos, tremoloSpeed, tremoloDepth, tremoloWave;
  std::uint8_t tremorMem, tremorPos;
  // Panbrello: a 256-step cycle, or on wave 3 a random swing held for `speed` ticks.
  std::uint8_t panbrelloPos, panbrelloSpeed, panbrelloDepth, panbrelloWave;
  std::int8_t panbrelloHeld;  // the random wave's swing
  std::int8_t panSwing;       // the last, added to the pan until the next note
  std::uint8_t arpeggioMem;
  // Memories of a parameter of 0.
  std::uint8_t tempoMem;     // T
  std::uint8_t slideMem;     // D, K and L
  std::uint8_t pitchMem;     // E and F, and G unless the song's Gxx are compatible
  std::uint8_t portaMem;     // G
  std::uint8_t offsetMem;    // O
  std::uint8_t highOffset;   // SAx
  std::uint8_t channelSlideMem;  // N
  std::uint8_t globalSlideMem;   // W
  std::uint8_t panSlideMem;      // P
  std::uint8_t retrigMem;        // Q
  std::uint8_t columnSlideMem;   // the volume column's slides
};

// A note that a new one sent to the background by its instrument's new note action: it
// plays on in its voice, by its envelopes and fade-out, until it falls silent or its
// voice is taken; a one-shot sample ends after its points.
struct ItBackgroundNote {
  bool active;
  std::uint8_t owner;     // the channel that played it
  double level;           // its output level last tick, 0..1 (the quietest yields its voice)
  ItChannel state;        // the note as it was, its voice in state.voice
};

constexpr int kItVoices = 32;
constexpr std::uint8_t kOpenCutoff = 127;
// The envelopes' bits in ItChannel::envelopesRunning and envelopesBegun.
constexpr std::uint8_t kVolumeEnvelopeBit = 1;
constexpr std::uint8_t kPanEnvelopeBit = 2;
constexpr std::uint8_t kPitchEnvelopeBit = 4;
extern ItBackgroundNote itBackground[kItVoices];

// The background notes playing now.
int ItBackgroundNotes();

// The song's global volume, 0..128 (V, W).
extern std::uint8_t itGlobalVolume;
// The instruments' random variations draw from this generator, which every song starts
// from the same seed: the same song gives the same sound.
extern std::uint32_t itRandom;
// The next number of the generator, -range..range.
int ItRandomSwing(int range);
// The next number of the generator as the random wave of the vibrato and tremolo, -64..63.
int ItRandomWave();
extern ItChannel itChannels[kMaxChannels];

// Every channel at the start of a song: silent, at its channel's pan and volume from the
// song's header, its memories empty; the global volume the header's.
void ResetItChannels();

}  // namespace player
