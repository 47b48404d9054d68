/*
 * Turns a channel's cell into playing state: the sample and period are chosen, the voice is
 * started or cut, and the volume column is applied last. Note and instrument number act
 * separately: a note sets the pitch and restarts the voice, a number resets volume, pan, envelopes
 * and fade. Results go to xmChannels for the later ticks and to hooks::voiceStates as flagged
 * requests. The cell, effect, param and volume column fields must be filled in before XmPlayCell,
 * which reads them all.
 */
#include "player/engine/xmnotes.h"

#include <algorithm>

#include "hooks/voices.h"
#include "player/engine/xmchannel.h"
#include "player/engine/xmcommands.h"
#include "player/engine/xmpitch.h"

namespace player {
namespace {

constexpr int kPlayableNotes = 120;  // 0-based notes with the relative note: C-0 .. B-9

// The instrument's state at its number in a cell: the sample's volume and pan, the key
// down, the envelopes, fade-out and automatic vibrato from their start.
void StrikeInstrument(XmChannel& x) {
  // A new note must have stored its sample before this; with a number alone, the sample already
  // playing gives the values.
  const SongSample& s = songSamples[x.sample];
  x.volume = s.volume;
  x.pan = s.pan;
  x.keyOn = true;
  x.fade = kFullFade;
  x.volumeEnvelope = {};
  x.panEnvelope = {};
  x.autoVibratoDepth = 0;
  x.autoVibratoPos = 0;
  x.tremorPos = 0;
  x.tremorSilent = false;
}

// Sample 0 also keeps a retrigger from restarting the voice and makes a later tone portamento
// start its note afresh.
void Cut(int c) {
  xmChannels[c].sample = 0;
  hooks::voiceStates[c].flags |= hooks::VF_CUT;
}

// The volume column's first-tick commands.
void ColumnFirstTick(XmChannel& x) {
  const std::uint8_t p = x.volumeParam;
  switch (x.volumeCommand) {
    case xm::kColumnVolume: x.volume = p; break;
    case xm::kColumnFineDown: x.volume = static_cast<std::int16_t>(std::max(x.volume - p, 0)); break;
    case xm::kColumnFineUp: x.volume = static_cast<std::int16_t>(std::min(x.volume + p, 64)); break;
    case xm::kColumnVibratoSpeed: x.vibratoSpeed = p; break;
    case xm::kColumnVibrato:
      if (p != 0) x.vibratoDepth = p;
      break;
    // The parameter becomes the high nibble of the pan, so 15 gives 240, not 255.
    case xm::kColumnPan: x.pan = static_cast<std::uint8_t>(p << 4); break;
    case xm::kColumnTonePorta:
      if (p != 0) x.tonePortaSpeed = static_cast<std::uint8_t>(p << 4);
      break;
    default: break;
  }
}

}  // namespace

const MultiInstrument* XmInstrument(std::uint8_t number) {
  if (number == 0 || number > song.instrumentCount || number > kMaxMultiInstruments) return nullptr;
  const MultiInstrument& in = multiInstruments[number];
  return in.sampleCount > 0 ? &in : nullptr;
}

void XmKeyOff(int c) {
  XmChannel& x = xmChannels[c];
  x.keyOn = false;
  const MultiInstrument* in = XmInstrument(x.instrument);
  // The fade-out runs only under an enabled volume envelope, so without one nothing else would
  // silence the note.
  if (in == nullptr || (in->volumeEnvelope.flags & kEnvelopeOn) == 0) x.volume = x.outVolume = 0;
}

void XmRestartSample(int c) {
  XmChannel& x = xmChannels[c];
  if (x.sample == 0) return;
  hooks::VoiceState& voice = hooks::voiceStates[c];
  voice.instrument = x.sample;
  voice.offset = 0;
  voice.flags |= hooks::VF_START;
}

void XmPlayCell(int c) {
  XmChannel& x = xmChannels[c];
  const PatternCell& cell = x.cell;
  const bool porta = x.effect == xm::kTonePorta || x.effect == xm::kTonePortaSlide ||
                     x.volumeCommand == xm::kColumnTonePorta;
  if (cell.instrument != 0) x.instrument = cell.instrument;
  const MultiInstrument* in = XmInstrument(x.instrument);
  bool strike = cell.instrument != 0;

  if (cell.note == kNoteOff) {
    // Must come before the volume is given back, as it may set the volume to 0.
    XmKeyOff(c);
    // An instrument beside the key-off gives its volume back, the key staying up.
    if (strike && x.sample != 0) x.volume = songSamples[x.sample].volume;
    // A strike would set keyOn again and undo the release.
    strike = false;
  } else if (cell.note < kNoteOff) {
    // Octave in the high nibble, semitone in the low: 0x45 is 4 * 12 + 5 = 53.
    const int note = (cell.note >> 4) * 12 + (cell.note & 15);
    // With no sample playing there is nothing to slide from, so the note starts normally.
    // Otherwise the playing sample's tuning sets the target, even if the cell names another
    // instrument.
    if (porta && x.sample != 0) {
      const SongSample& s = songSamples[x.sample];
      const int real = note + s.relativeNote;
      if (real >= 0 && real < kPlayableNotes) x.targetPeriod = XmNotePeriod(real, x.finetune, XmLinear());
    } else {
      const std::uint16_t number = in != nullptr && note < kKeyboardNotes ? in->sampleOf[note] : 0;
      const SongSample* s = number != 0 ? &songSamples[number] : nullptr;
      if (s == nullptr || s->kind != 1) {
        Cut(c);
        return;
      }
      const int real = note + s->relativeNote;
      // Tested before sample, pitch or voice change; the return also skips the strike and the
      // volume column.
      if (real < 0 || real >= kPlayableNotes) return;  // beyond the table: the note is not played
      x.sample = number;
      x.realNote = static_cast<std::int16_t>(real);
      x.finetune = s->finetune;
      if (x.effect == xm::kExtended && (x.param >> 4) == xm::kFinetune) {
        // Parameter 8 is the middle: 0 gives -128, 8 gives 0, 15 gives 112.
        x.finetune = static_cast<std::int8_t>((x.param & 15) * 16 - 128);
      }
      // The target moves along, or a later tone portamento without a note would slide to an old
      // one.
      x.period = x.targetPeriod = XmNotePeriod(real, x.finetune, XmLinear());
      x.outPeriod = x.period;
      std::uint32_t offset = 0;
      if (x.effect == xm::kSampleOffset) {
        // EffectFirstTick stores this memory too, but only after the note has needed it. The
        // largest offset, 255 * 256 = 65280, still fits the voice's 16 bits.
        if (x.param != 0) x.offsetMem = x.param;
        offset = x.offsetMem * 256u;
      }
      hooks::VoiceState& voice = hooks::voiceStates[c];
      voice.instrument = number;
      if (offset >= static_cast<std::uint32_t>(s->length)) {
        // An offset past the sample's end plays nothing.
        voice.flags |= hooks::VF_CUT;
      } else {
        voice.offset = static_cast<std::uint16_t>(offset);
        voice.flags = static_cast<std::uint8_t>((voice.flags & ~hooks::VF_CUT) | hooks::VF_START);
      }
      // Bit 2 of the waveform lets the oscillator run on across notes.
      if ((x.vibratoWave & 4) == 0) x.vibratoPos = 0;
      if ((x.tremoloWave & 4) == 0) x.tremoloPos = 0;
      x.retrigCount = 0;
    }
  }
  // Follows the note so that the new sample's defaults are taken. In a tone portamento's cell it
  // resets volume and envelopes while the sample plays on.
  if (strike) {
    if (in == nullptr) {
      Cut(c);
      return;
    }
    if (x.sample != 0) StrikeInstrument(x);
  }
  // Comes after the strike so that a column volume replaces the sample's default: default 48 with
  // column 20 gives 20.
  ColumnFirstTick(x);
  x.outVolume = x.volume;
}

}  // namespace player
