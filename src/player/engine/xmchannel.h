// The channels of a FastTracker 2 song: what a channel keeps between ticks besides the
// record every format shares (its pattern loop). Periods are FastTracker 2's: on the
// linear table 64 units a semitone, 7680 at note 0 (C-0), 4608 at C-4 (8363 Hz); on the
// Amiga table 1712 at C-4, inversely proportional to the frequency.
#pragma once
#include <cstdint>

#include "player/song.h"

namespace player {

// Full volume of the fade-out that a released key starts.
constexpr std::int32_t kFullFade = 32768;

struct EnvelopeState {
  std::uint16_t tick;  // ticks into the envelope
};

struct XmChannel {
  PatternCell cell;       // the row's cell, kept for a delayed note
  std::uint8_t instrument;
  std::uint16_t sample;   // in songSamples; 0 = none sounding
  std::int16_t realNote;  // the note played, 0-based, with the sample's relative note
  std::int8_t finetune;
  std::int32_t period;        // after slides
  std::int32_t targetPeriod;  // of tone portamento
  std::int32_t outPeriod;     // this tick's, with vibrato or arpeggio
  std::int16_t volume;        // 0..64
  std::int16_t outVolume;     // this tick's, with tremolo or tremor
  std::uint8_t pan;           // 0..255
  bool keyOn;
  std::int32_t fade;          // kFullFade .. 0
  EnvelopeState volumeEnvelope;
  EnvelopeState panEnvelope;
  std::uint16_t autoVibratoDepth;  // grows to the sample's depth x 256 over its sweep
  std::uint8_t autoVibratoPos;
  // The row's effect and volume column.
  std::uint8_t effect;
  std::uint8_t param;
  std::uint8_t volumeCommand;  // high nibble of the volume column's command, 0 = none
  std::uint8_t volumeParam;
  // Effect memories.
  std::uint8_t portaUpMem;
  std::uint8_t portaDownMem;
  std::uint8_t tonePortaSpeed;  // in 4 period units a tick
  std::uint8_t vibratoSpeed;
  std::uint8_t vibratoDepth;
  std::uint8_t tremoloSpeed;
  std::uint8_t tremoloDepth;
  std::uint8_t volumeSlideMem;
  std::uint8_t finePortaUpMem;
  std::uint8_t finePortaDownMem;
  std::uint8_t extraFineUpMem;
  std::uint8_t extraFineDownMem;
  std::uint8_t fineVolumeUpMem;
  std::uint8_t fineVolumeDownMem;
  std::uint8_t globalSlideMem;
  std::uint8_t panSlideMem;
  std::uint8_t retrigVolumeMem;    // R's x
  std::uint8_t retrigIntervalMem;  // R's y
  std::uint8_t tremorMem;
  std::uint8_t offsetMem;
  // Oscillators and counters.
  std::uint8_t vibratoPos;  // 0..63 a cycle
  std::uint8_t tremoloPos;
  std::uint8_t vibratoWave;  // bits 0-1 the wave, bit 2 keeps the position at a new note
  std::uint8_t tremoloWave;
  std::uint8_t retrigCount;
  std::uint8_t tremorPos;
  bool tremorSilent;
};

extern XmChannel xmChannels[kMaxChannels];

// Every channel at the start of a song: silent, in the middle, its memories empty.
void ResetXmChannels();

}  // namespace player
