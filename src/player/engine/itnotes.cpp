#include "player/engine/itnotes.h"

#include <algorithm>

#include "hooks/output.h"
#include "hooks/voices.h"
#include "player/engine/channelops.h"
#include "player/engine/itchannel.h"
#include "player/engine/itcommands.h"
#include "player/engine/xmpitch.h"

namespace player {
namespace {

constexpr int kItNotes = 120;
// The volume column's tone portamento speeds, by its parameter 0..9.
constexpr std::uint8_t kColumnPortaSpeeds[10] = {0, 1, 4, 8, 16, 32, 64, 96, 128, 255};

bool Linear() { return song.linearSlides != 0; }
bool HasInstruments() { return (song.it.flags & kItInstruments) != 0; }

// The sample a note plays and the note it sounds, by the instrument's keyboard (or, in a
// song without instruments, the number's sample at the note itself); 0 when none.
std::uint16_t SampleOf(std::uint8_t number, int note, int& sounding) {
  sounding = note;
  if (!HasInstruments()) return number <= song.sampleCount ? number : 0;
  const MultiInstrument* in = ItInstrument(number);
  if (in == nullptr) return 0;
  sounding = in->noteOf[note];
  return in->sampleOf[note];
}

// The envelopes from their start, running as the instrument has them on.
void StartEnvelopes(ItChannel& channel, const MultiInstrument* in) {
  channel.keyOn = true;
  channel.fading = false;
  channel.fade = kFullFade;
  channel.volumeEnvelope = {};
  channel.panEnvelope = {};
  channel.pitchEnvelope = {};
  channel.envelopesRunning = channel.envelopesBegun = 0;
  if (in == nullptr) return;
  if ((in->volumeEnvelope.flags & kEnvelopeOn) != 0) channel.envelopesRunning |= kVolumeEnvelopeBit;
  if ((in->panEnvelope.flags & kEnvelopeOn) != 0) channel.envelopesRunning |= kPanEnvelopeBit;
  if ((in->pitchEnvelope.flags & kEnvelopeOn) != 0) channel.envelopesRunning |= kPitchEnvelopeBit;
}

// A note struck (or its sample started again): the filter starts over, from the
// instrument's cutoff and resonance where it has them.
void StrikeFilter(ItChannel& channel, const MultiInstrument* in) {
  channel.struck = true;
  if (in == nullptr) return;
  if (in->filterCutoff != kNoFilterValue) channel.cutoff = in->filterCutoff;
  if (in->filterResonance != kNoFilterValue) channel.resonance = in->filterResonance;
}

// The pan a new note takes: the instrument's default, else its sample's, else the
// channel's own; moved by the note's distance from the instrument's pitch-pan centre and
// by its random variation.
void TakeDefaultPan(ItChannel& channel, const SongSample& s, int note) {
  const MultiInstrument* in = HasInstruments() ? ItInstrument(channel.instrument) : nullptr;
  if (in != nullptr && in->defaultPan != kNoDefaultPan) {
    channel.pan = in->defaultPan;
    channel.surround = false;
  }
  if (s.panSet != 0) {
    channel.pan = static_cast<std::uint8_t>((s.pan * 64 + 127) / 255);
    channel.surround = false;
  }
  if (in == nullptr) return;
  int pan = channel.pan + (note - in->pitchPanCentre) * in->pitchPanSeparation / 8;
  if (in->randomPan != 0) pan += ItRandomSwing(in->randomPan);
  channel.pan = static_cast<std::uint8_t>(std::clamp(pan, 0, 64));
}

// The note's volume varied by the instrument's random variation, in percent.
std::int16_t VariedVolume(const ItChannel& channel, int volume) {
  const MultiInstrument* in = HasInstruments() ? ItInstrument(channel.instrument) : nullptr;
  if (in == nullptr || in->randomVolume == 0) return static_cast<std::int16_t>(volume);
  return static_cast<std::int16_t>(std::clamp(volume + volume * ItRandomSwing(in->randomVolume) / 100, 0, 64));
}

void ColumnFirstTick(ItChannel& channel) {
  const std::uint8_t v = channel.cell.volume;
  if (v == kNoVolume) return;
  if (v <= 64) {
    channel.volume = v;
  } else if (v < it::kColumnFineDown) {
    if (v != it::kColumnFineUp) channel.columnSlideMem = static_cast<std::uint8_t>(v - it::kColumnFineUp);
    channel.volume = static_cast<std::int16_t>(std::min(channel.volume + channel.columnSlideMem, 64));
  } else if (v < it::kColumnSlideUp) {
    if (v != it::kColumnFineDown) channel.columnSlideMem = static_cast<std::uint8_t>(v - it::kColumnFineDown);
    channel.volume = static_cast<std::int16_t>(std::max(channel.volume - channel.columnSlideMem, 0));
  } else if (v < it::kColumnPitchDown) {
    const std::uint8_t x = static_cast<std::uint8_t>(v < it::kColumnSlideDown ? v - it::kColumnSlideUp : v - it::kColumnSlideDown);
    if (x != 0) channel.columnSlideMem = x;
  } else if (v < it::kColumnPan) {
    const std::uint8_t x = static_cast<std::uint8_t>(v < it::kColumnPitchUp ? v - it::kColumnPitchDown : v - it::kColumnPitchUp);
    if (x != 0) channel.pitchMem = static_cast<std::uint8_t>(x * 4);
  } else if (v <= it::kColumnPan + 64) {
    channel.pan = static_cast<std::uint8_t>(v - it::kColumnPan);
    channel.surround = false;
  } else if (v >= it::kColumnVibrato) {
    if (v != it::kColumnVibrato) channel.vibratoDepth = static_cast<std::uint8_t>((v - it::kColumnVibrato) * 4);
  } else {
    const std::uint8_t speed = kColumnPortaSpeeds[v - it::kColumnPorta];
    if (speed != 0) {
      if ((song.it.flags & kItCompatibleGxx) != 0) {
        channel.portaMem = speed;
      } else {
        channel.pitchMem = speed;
      }
    }
  }
}

bool TonePortamento(const ItChannel& channel) {
  const std::uint8_t v = channel.cell.volume;
  return channel.command == it::kTonePorta || channel.command == it::kTonePortaSlide ||
         (v >= it::kColumnPorta && v < it::kColumnVibrato);
}


// A voice no channel and no background note holds, or the quietest background note's;
// -1 when every voice is a channel's.
int FreeVoice() {
  const int voices = std::min(VoicedChannels(), kItVoices);
  const int channels = std::min<int>(song.channelCount, voices);  // those that play notes
  auto holds = [](const ItChannel& note, int v) { return note.voice == v || note.partner == v; };
  for (int v = 0; v < voices; ++v) {
    bool busy = false;
    for (int c = 0; c < channels && !busy; ++c) busy = holds(itChannels[c], v);
    for (const ItBackgroundNote& b : itBackground) busy = busy || (b.active && holds(b.state, v));
    if (!busy) return v;
  }
  ItBackgroundNote* quietest = nullptr;
  for (ItBackgroundNote& b : itBackground) {
    if (b.active && (quietest == nullptr || b.level < quietest->level)) quietest = &b;
  }
  if (quietest == nullptr) return -1;
  quietest->active = false;
  ItSilenceNote(quietest->state);
  return quietest->state.voice;
}

// What a note action does to a note: its key up, its fade-out begun, or nothing.
void Act(ItChannel& note, std::uint8_t action) {
  if (action == kNoteActionOff) ItReleaseKey(note);
  if (action == kNoteActionFade) note.fading = true;
}

// The new note's duplicate check on the channel's background notes: those of the same
// note, sample or instrument are cut, released or faded.
void DuplicateCheck(int c, const MultiInstrument& in, std::uint8_t note, std::uint16_t sample) {
  if (in.duplicateCheck == kDuplicateOff) return;
  for (ItBackgroundNote& b : itBackground) {
    if (!b.active || b.owner != c) continue;
    const bool same = in.duplicateCheck == kDuplicateNote     ? b.state.note == note
                      : in.duplicateCheck == kDuplicateSample ? b.state.sample == sample
                                                              : b.state.noteInstrument == itChannels[c].instrument;
    if (!same) continue;
    if (in.duplicateAction == kDuplicateCut) {
      b.active = false;
      ItSilenceNote(b.state);
    } else {
      Act(b.state, in.duplicateAction == kDuplicateOffAction ? kNoteActionOff : kNoteActionFade);
    }
  }
}

// The channel's sounding note into the background by its instrument's new note action,
// the channel going on in a free voice; a cut (or no voice to go to) leaves the voice to
// the new note.
void NewNoteAction(int c) {
  ItChannel& channel = itChannels[c];
  if (channel.sample == 0 || !HasInstruments()) return;
  const MultiInstrument* in = ItInstrument(channel.noteInstrument);
  if (in == nullptr || channel.noteAction == kNoteActionCut) return;
  const int voice = FreeVoice();
  if (voice < 0) return;
  for (ItBackgroundNote& b : itBackground) {
    if (b.active) continue;
    b = ItBackgroundNote{true, static_cast<std::uint8_t>(c), 1.0, channel};
    Act(b.state, channel.noteAction);
    channel.voice = static_cast<std::uint8_t>(voice);
    channel.partner = -1;  // the note in the background keeps it
    return;
  }
}

// A stereo sample's note takes a second voice for its right channel where the path plays
// pairs of voices (a free one, as a background note takes one); a mono sample's gives
// back the one it had. Without a voice to take, the left channel plays alone.
void TakePartner(ItChannel& channel, const SongSample& s) {
  hooks::voiceStates[channel.voice].side = hooks::kSideAlone;
  if (s.stereo == 0 || !hooks::outputPath.stereoVoicePairs) {
    if (channel.partner >= 0) ItSilenceVoice(channel.partner);
    channel.partner = -1;
    return;
  }
  if (channel.partner < 0) {
    const int voice = FreeVoice();
    if (voice < 0) return;
    channel.partner = static_cast<std::int8_t>(voice);
  }
  hooks::voiceStates[channel.voice].side = hooks::kSideLeft;
}

}  // namespace

void ItSilenceNote(ItChannel& note) {
  ItSilenceVoice(note.voice);
  if (note.partner >= 0) ItSilenceVoice(note.partner);
  note.partner = -1;
}

void ItMirrorPartner(const ItChannel& note) {
  if (note.partner < 0) return;
  const hooks::VoiceState& voice = hooks::voiceStates[note.voice];
  hooks::VoiceState& partner = hooks::voiceStates[note.partner];
  partner.instrument = voice.instrument;
  partner.offset = voice.offset;
  partner.period = voice.period;
  partner.frequency = voice.frequency;
  partner.volume = voice.volume;
  partner.pan = voice.pan;
  partner.filter = voice.filter;
  partner.filterResonance = voice.filterResonance;
  partner.filterCutoff = voice.filterCutoff;
  partner.side = hooks::kSideRight;
  partner.flags |= voice.flags;
}

const MultiInstrument* ItInstrument(std::uint8_t number) {
  if (number == 0 || number > song.instrumentCount || number > kMaxMultiInstruments) return nullptr;
  return &multiInstruments[number];
}

std::int32_t ItNotePeriod(int note) { return XmNotePeriod(note - 12, 0, Linear()); }

void ItCut(int c) {
  itChannels[c].sample = 0;
  ItSilenceNote(itChannels[c]);
}

void ItSilenceVoice(int v) {
  hooks::VoiceState& voice = hooks::voiceStates[v];
  voice.volume = 0;
  voice.flags |= hooks::VF_CUT | hooks::VF_VOLUME;
}

void ItKeyOff(int c) { ItReleaseKey(itChannels[c]); }

void ItReleaseKey(ItChannel& channel) {
  channel.keyOn = false;
  if (channel.sample != 0) hooks::voiceStates[channel.voice].flags |= hooks::VF_RELEASE;
  const MultiInstrument* in = HasInstruments() ? ItInstrument(channel.instrument) : nullptr;
  if (in == nullptr || (in->volumeEnvelope.flags & kEnvelopeOn) == 0) channel.fading = true;
}

void ItPastNotes(int c, std::uint8_t action) {
  for (ItBackgroundNote& b : itBackground) {
    if (!b.active || b.owner != c) continue;
    if (action == kNoteActionCut) {
      b.active = false;
      ItSilenceNote(b.state);
    } else {
      Act(b.state, action);
    }
  }
}

void ItRestartSample(int c) {
  ItChannel& channel = itChannels[c];
  if (channel.sample == 0) return;
  hooks::VoiceState& voice = hooks::voiceStates[channel.voice];
  channel.position = 0;
  StrikeFilter(channel, HasInstruments() ? ItInstrument(channel.noteInstrument) : nullptr);
  voice.instrument = channel.sample;
  voice.offset = 0;
  voice.flags = static_cast<std::uint8_t>((voice.flags & ~hooks::VF_CUT) | hooks::VF_START);
  // Its key stays as it was: a released note starts past its sustain loop.
  if (!channel.keyOn) voice.flags |= hooks::VF_RELEASE;
}

void ItPlayCell(int c) {
  ItChannel& channel = itChannels[c];
  const PatternCell& cell = channel.cell;
  if (cell.instrument != 0) channel.instrument = cell.instrument;

  if (cell.note == kNoteOff) {
    ItKeyOff(c);
  } else if (cell.note == kNoteCut) {
    ItCut(c);
  } else if (cell.note == kNoteFade) {
    channel.fading = true;
  } else if (cell.note != kNoNote) {
    const int note = std::min((cell.note >> 4) * 12 + (cell.note & 15), kItNotes - 1);
    int sounding = note;
    const std::uint16_t number = SampleOf(channel.instrument, note, sounding);
    const SongSample* s = number != 0 ? &songSamples[number] : nullptr;
    if (TonePortamento(channel) && channel.sample != 0) {
      channel.targetPeriod = ItNotePeriod(sounding);
    } else if (s == nullptr || s->kind != 1) {
      ItCut(c);
    } else {
      if (const MultiInstrument* in = HasInstruments() ? ItInstrument(channel.instrument) : nullptr) {
        DuplicateCheck(c, *in, static_cast<std::uint8_t>(note), number);
      }
      NewNoteAction(c);
      TakePartner(channel, *s);
      channel.sample = number;
      channel.note = static_cast<std::uint8_t>(note);
      channel.noteInstrument = channel.instrument;
      const MultiInstrument* played = HasInstruments() ? ItInstrument(channel.instrument) : nullptr;
      channel.noteAction = played != nullptr ? played->newNoteAction : kNoteActionCut;
      channel.position = 0;
      channel.period = channel.targetPeriod = channel.outPeriod = ItNotePeriod(sounding);
      channel.volume = VariedVolume(channel, s->volume);
      TakeDefaultPan(channel, *s, note);
      channel.panSwing = 0;
      StartEnvelopes(channel, played);
      StrikeFilter(channel, played);
      channel.retrigCount = 0;
      channel.vibratoPos = channel.tremoloPos = channel.tremorPos = 0;
      std::uint32_t offset = 0;
      if (channel.command == it::kSampleOffset) {
        if (channel.param != 0) channel.offsetMem = channel.param;
        offset = channel.highOffset * 65536u + channel.offsetMem * 256u;
        // Past the sample's end: Impulse Tracker's old effects play from there (nothing),
        // its own from the start.
        if (offset >= static_cast<std::uint32_t>(s->length)) {
          offset = (song.it.flags & kItOldEffects) != 0 ? static_cast<std::uint32_t>(s->length) : 0;
        }
      }
      channel.position = offset;
      hooks::VoiceState& voice = hooks::voiceStates[channel.voice];
      voice.instrument = number;
      if (offset >= static_cast<std::uint32_t>(s->length)) {
        voice.flags |= hooks::VF_CUT;
      } else {
        voice.offset = offset;
        voice.flags = static_cast<std::uint8_t>((voice.flags & ~(hooks::VF_CUT | hooks::VF_RELEASE)) | hooks::VF_START);
      }
    }
  }
  // An instrument without a note gives the sample playing its volume back.
  if (cell.instrument != 0 && cell.note == kNoNote && channel.sample != 0) {
    channel.volume = songSamples[channel.sample].volume;
  }
  ColumnFirstTick(channel);
}

}  // namespace player
