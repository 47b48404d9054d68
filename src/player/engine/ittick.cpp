// The IT tick pass: the commands of a row's later ticks, then each channel's envelopes,
// fade-out and output into its voice.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "hooks/voices.h"
#include "player/engine/channelops.h"
#include "player/engine/control.h"
#include "player/engine/itchannel.h"
#include "player/engine/itcommands.h"
#include "player/engine/itnotes.h"
#include "player/engine/state.h"
#include "player/engine/xmpitch.h"

namespace player {
namespace {

constexpr int kSlowestTempo = 32;
constexpr int kFastestTempo = 255;

std::int16_t Volume(int volume) { return static_cast<std::int16_t>(std::clamp(volume, 0, 64)); }

void SlidePeriod(ItChannel& channel, int by) {
  channel.period = std::clamp(channel.period + by, kXmMinPeriod, kXmMaxPeriod);
  channel.outPeriod = channel.period;
}

// D's forms of the later ticks: Dx0 up, D0x down (DxF and DFx are fine: first tick only).
int SlideAmount(std::uint8_t p) {
  const int x = p >> 4, y = p & 15;
  if (y == 0) return x;
  if (x == 0) return -y;
  return 0;
}

void TonePortamento(ItChannel& channel, std::uint8_t speed) {
  const int step = 4 * speed;
  if (channel.period < channel.targetPeriod) {
    channel.period = std::min(channel.period + step, channel.targetPeriod);
  } else if (channel.period > channel.targetPeriod) {
    channel.period = std::max(channel.period - step, channel.targetPeriod);
  }
  channel.outPeriod = channel.period;
}

std::uint8_t PortaSpeed(const ItChannel& channel) {
  return (song.it.flags & kItCompatibleGxx) != 0 ? channel.portaMem : channel.pitchMem;
}

// An oscillator's wave at a position of its 256-step cycle, -64..64; the random wave draws
// a new value from the song's generator each time.
int Wave(std::uint8_t wave, std::uint8_t pos) {
  switch (wave) {
    case 1: return 64 - pos / 2;              // ramp down
    case 2: return pos < 128 ? 64 : -64;      // square
    case 3: return ItRandomWave();
    default: return static_cast<int>(std::lround(64 * std::sin(pos * (2 * M_PI / 256))));
  }
}

// Impulse Tracker bends the pitch by a swing under 16 steps in 64ths of a semitone and by a
// larger one in 16ths, the rest dropped.
int ItLinearSwing(int delta) {
  const int size = std::abs(delta);
  if (size < 16) return delta;
  return delta < 0 ? -(size & ~3) : size & ~3;
}

// The depth in U's steps, a 64th of a semitone (one period unit) each at the wave's peak
// (H's are 4 of them). The wave moves on before it is read, on every tick of the row; the
// old effects hold it on the row's first tick, swing twice as far and go down first. The
// square is Impulse Tracker's: the peak for half the cycle, then none.
void Vibrato(ItChannel& channel, bool rowStart) {
  const bool old = (song.it.flags & kItOldEffects) != 0;
  if (!(old && rowStart)) {
    channel.vibratoPos = static_cast<std::uint8_t>(channel.vibratoPos + channel.vibratoSpeed * 4);
  }
  const int wave = channel.vibratoWave == 2 ? (channel.vibratoPos < 128 ? 64 : 0)
                                            : Wave(channel.vibratoWave, channel.vibratoPos);
  int delta = wave * channel.vibratoDepth * (old ? 2 : 1) / 64;
  if (old) delta = -delta;
  if ((song.it.flags & kItLinearSlides) != 0) delta = ItLinearSwing(delta);
  channel.outPeriod = std::clamp(channel.period - delta, kXmMinPeriod, kXmMaxPeriod);
}

// Yxy, on every tick of its row, the first too: the pan swung by up to y x 2 of its 64 at
// the wave's peak, the random wave picking a new swing every x ticks. The swing stays
// after the command until the channel's next note, as in Impulse Tracker.
void Panbrello(ItChannel& channel) {
  int wave;
  if (channel.panbrelloWave == 3) {
    if (channel.panbrelloPos == 0) {
      channel.panbrelloHeld = static_cast<std::int8_t>(ItRandomSwing(64));
      channel.panbrelloPos = channel.panbrelloSpeed;
    }
    if (channel.panbrelloPos > 0) --channel.panbrelloPos;
    wave = channel.panbrelloHeld;
  } else {
    wave = Wave(channel.panbrelloWave, channel.panbrelloPos);
    channel.panbrelloPos = static_cast<std::uint8_t>(channel.panbrelloPos + channel.panbrelloSpeed);
  }
  channel.panSwing = static_cast<std::int8_t>(wave * channel.panbrelloDepth / 32);
}

// Rxy: the volume swung by up to y x 4 at the wave's peak.
void Tremolo(ItChannel& channel) {
  const int delta = Wave(channel.tremoloWave, channel.tremoloPos) * channel.tremoloDepth / 16;
  channel.outVolume = Volume(channel.volume + delta);
  channel.tremoloPos = static_cast<std::uint8_t>(channel.tremoloPos + channel.tremoloSpeed * 4);
}

// Ixy: x + 1 ticks on, y + 1 off (old effects: x + 2 and y + 2).
void Tremor(ItChannel& channel) {
  const int extra = (song.it.flags & kItOldEffects) != 0 ? 2 : 1;
  const int on = (channel.tremorMem >> 4) + extra;
  const int off = (channel.tremorMem & 15) + extra;
  channel.outVolume = channel.tremorPos < on ? channel.volume : 0;
  channel.tremorPos = static_cast<std::uint8_t>((channel.tremorPos + 1) % (on + off));
}

// Jxy: the note, x semitones up, y up, by the row's tick.
void Arpeggio(ItChannel& channel, int tick) {
  const int step = tick % 3;
  const int semitones = step == 0 ? 0 : step == 1 ? channel.arpeggioMem >> 4 : channel.arpeggioMem & 15;
  channel.outPeriod = XmPeriodUp(channel.period, semitones, song.linearSlides != 0);
}

// Q's volume change by its x, then the sample again.
void Retrigger(int c) {
  ItChannel& channel = itChannels[c];
  const int interval = channel.retrigMem & 15;
  if (interval == 0 || ++channel.retrigCount < interval) return;
  channel.retrigCount = 0;
  int v = channel.volume;
  const int x = channel.retrigMem >> 4;
  switch (x) {
    case 1: case 2: case 3: case 4: case 5: v -= 1 << (x - 1); break;
    case 6: v = v * 2 / 3; break;
    case 7: v /= 2; break;
    case 9: case 10: case 11: case 12: case 13: v += 1 << (x - 9); break;
    case 14: v = v * 3 / 2; break;
    case 15: v *= 2; break;
    default: break;
  }
  channel.volume = Volume(v);
  ItRestartSample(c);
}

void ColumnLaterTick(ItChannel& channel) {
  const std::uint8_t v = channel.cell.volume;
  if (v == kNoVolume || v <= 64) return;
  if (v >= it::kColumnSlideUp && v < it::kColumnSlideDown) {
    channel.volume = Volume(channel.volume + channel.columnSlideMem);
  } else if (v >= it::kColumnSlideDown && v < it::kColumnPitchDown) {
    channel.volume = Volume(channel.volume - channel.columnSlideMem);
  } else if (v >= it::kColumnPitchDown && v < it::kColumnPitchUp) {
    SlidePeriod(channel, 4 * channel.pitchMem);
  } else if (v >= it::kColumnPitchUp && v < it::kColumnPan) {
    SlidePeriod(channel, -4 * channel.pitchMem);
  } else if (v >= it::kColumnPorta && v < it::kColumnVibrato) {
    TonePortamento(channel, PortaSpeed(channel));
  } else if (v >= it::kColumnVibrato) {
    Vibrato(channel, false);
  }
}

// Whether the channel's vibrato runs this row, by the volume column or the command.
bool VibratoOn(const ItChannel& channel) {
  const std::uint8_t v = channel.cell.volume;
  return (v != kNoVolume && v >= it::kColumnVibrato) || channel.command == it::kVibrato ||
         channel.command == it::kFineVibrato || channel.command == it::kVibratoSlide;
}

void CommandLaterTick(int c, int tick) {
  ItChannel& channel = itChannels[c];
  const std::uint8_t p = channel.param;
  switch (channel.command) {
    case it::kVolumeSlide: channel.volume = Volume(channel.volume + SlideAmount(channel.slideMem)); break;
    case it::kVibratoSlide:
      Vibrato(channel, false);
      channel.volume = Volume(channel.volume + SlideAmount(channel.slideMem));
      break;
    case it::kVibrato:
    case it::kFineVibrato: Vibrato(channel, false); break;
    case it::kArpeggio: Arpeggio(channel, tick); break;
    case it::kTonePortaSlide:
      TonePortamento(channel, PortaSpeed(channel));
      channel.volume = Volume(channel.volume + SlideAmount(channel.slideMem));
      break;
    case it::kPortaDown:
    case it::kPortaUp:
      if (channel.pitchMem < 0xE0) SlidePeriod(channel, (channel.command == it::kPortaDown ? 4 : -4) * channel.pitchMem);
      break;
    case it::kTonePorta: TonePortamento(channel, PortaSpeed(channel)); break;
    case it::kChannelSlide:
      channel.channelVolume = static_cast<std::uint8_t>(Volume(channel.channelVolume + SlideAmount(channel.channelSlideMem)));
      break;
    case it::kPanSlide: {
      // Px0 to the left, P0x to the right.
      const int x = channel.panSlideMem >> 4, y = channel.panSlideMem & 15;
      if (y == 0) channel.pan = static_cast<std::uint8_t>(std::max(channel.pan - x, 0));
      else if (x == 0) channel.pan = static_cast<std::uint8_t>(std::min(channel.pan + y, 64));
      break;
    }
    case it::kRetrigger: Retrigger(c); break;
    case it::kSpecial: {
      const int y = std::max(p & 15, 1);  // SC0 and SD0 act as SC1 and SD1
      if ((p >> 4) == it::kNoteCut && tick == y) ItCut(c);
      if ((p >> 4) == it::kNoteDelay && tick == y && c < VoicedChannels()) ItPlayCell(c);
      break;
    }
    case it::kTempo:
      if (channel.tempoMem < kSlowestTempo) {
        const std::uint8_t m = channel.tempoMem;
        const int by = (m >> 4) == 0 ? -(m & 15) : (m >> 4) == 1 ? (m & 15) : 0;
        if (by != 0) SetTempo(static_cast<std::uint8_t>(std::clamp(playerState.tempo + by, kSlowestTempo, kFastestTempo)));
      }
      break;
    case it::kGlobalSlide:
      itGlobalVolume = static_cast<std::uint8_t>(std::clamp(itGlobalVolume + SlideAmount(channel.globalSlideMem), 0, 128));
      break;
    default: break;
  }
}


// The envelope's value at a tick, in a straight line between its points, in `scale`ths
// of the points' unit.
int ValueAt(const Envelope& e, std::uint16_t tick, int scale = 1) {
  const int last = e.count - 1;
  if (tick <= e.points[0].tick || last <= 0) return e.points[0].value * scale;
  for (int i = 0; i < last; ++i) {
    const EnvelopePoint& a = e.points[i];
    const EnvelopePoint& b = e.points[i + 1];
    if (tick < b.tick) {
      const int span = b.tick - a.tick;
      return span <= 0 ? b.value * scale : a.value * scale + (b.value - a.value) * scale * (tick - a.tick) / span;
    }
  }
  return e.points[last].value * scale;
}

// The tick moved on: through the sustain loop while the key is down, else through the
// loop, held at the last point after it.
void Advance(const Envelope& e, EnvelopeState& state, bool keyOn) {
  const std::uint16_t next = static_cast<std::uint16_t>(state.tick + 1);
  if (keyOn && (e.flags & kEnvelopeSustain) != 0) {
    state.tick = next > e.points[e.sustainEnd].tick ? e.points[e.sustainStart].tick : next;
  } else if ((e.flags & kEnvelopeLoop) != 0) {
    state.tick = next > e.points[e.loopEnd].tick ? e.points[e.loopStart].tick : next;
  } else {
    state.tick = std::min(next, e.points[e.count - 1].tick);
  }
}

// What one of a note's envelopes gives this tick. It plays while the instrument has it
// on, or S78, S7A or S7C turned it on, and it has points; it moves on while it runs,
// S77, S79 and S7B holding it at the value it gave last. Paused before it took its first
// tick, it gives nothing (a filter envelope too, as libopenmpt 0.6 and xmp play it).
struct EnvelopeTick {
  bool gives;
  std::uint16_t tick;  // whose value it gives
};

EnvelopeTick TakeEnvelope(const Envelope& e, EnvelopeState& state, ItChannel& note, int which) {
  const auto bit = static_cast<std::uint8_t>(1 << which);
  const bool running = (note.envelopesRunning & bit) != 0;
  if (e.count == 0 || (!running && (e.flags & kEnvelopeOn) == 0)) return {false, 0};
  if (running) {
    note.envelopesHeld[which] = state.tick;
    note.envelopesBegun |= bit;
    Advance(e, state, note.keyOn);
  }
  return {(note.envelopesBegun & bit) != 0, note.envelopesHeld[which]};
}

// The note's filter into its voice, with the filter envelope's factor (-256..256, 0 the
// middle: the cutoff x (factor + 256) / 512). A cutoff that comes to 127 with no
// resonance leaves the filter as it was, unless the note was struck this tick: then it
// turns the filter off.
void SetFilter(ItChannel& note, hooks::VoiceState& voice, int factor) {
  const bool struck = note.struck;
  note.struck = false;
  const int cutoff = note.cutoff * (factor + 256);
  if (note.resonance == 0 && cutoff / 256 >= 2 * kOpenCutoff) {
    if (struck && voice.filter != 0) {
      voice.filter = 0;
      voice.flags |= hooks::VF_FILTER;
    }
    return;
  }
  if (struck || voice.filter == 0 || voice.filterCutoff != cutoff || voice.filterResonance != note.resonance) {
    voice.filter = 1;
    voice.filterCutoff = static_cast<std::uint16_t>(cutoff);
    voice.filterResonance = note.resonance;
    voice.flags |= hooks::VF_FILTER;
  }
}

// What a note (a channel's or a background one) sounds like this tick, into its voice;
// its level, 0..1.
double Output(ItChannel& channel) {
  hooks::VoiceState& voice = hooks::voiceStates[channel.voice];
  if (channel.sample == 0) {
    channel.struck = false;
    return 0;
  }
  const SongSample& s = songSamples[channel.sample];
  const MultiInstrument* in = (song.it.flags & kItInstruments) != 0 ? ItInstrument(channel.instrument) : nullptr;
  double level = channel.outVolume / 64.0 * channel.channelVolume / 64.0 * s.globalVolume / 64.0 * itGlobalVolume / 128.0;
  int pan = std::clamp(channel.pan + channel.panSwing, 0, 64);
  std::int32_t period = channel.outPeriod;
  int filterFactor = 256;
  if (in != nullptr) {
    level *= in->globalVolume / 128.0;
    const Envelope& volume = in->volumeEnvelope;
    const EnvelopeTick v = TakeEnvelope(volume, channel.volumeEnvelope, channel, 0);
    if (v.gives) {
      level *= ValueAt(volume, v.tick) / 64.0;
      // With the key up and the envelope at its end (no loop holding it), the fade begins.
      if (!channel.keyOn && (volume.flags & kEnvelopeLoop) == 0 &&
          channel.volumeEnvelope.tick >= volume.points[volume.count - 1].tick) {
        channel.fading = true;
      }
    }
    const EnvelopeTick p = TakeEnvelope(in->panEnvelope, channel.panEnvelope, channel, 1);
    if (p.gives) {
      const int swing = ValueAt(in->panEnvelope, p.tick) - 32;
      pan = std::clamp(pan + swing * (32 - std::abs(pan - 32)) / 32, 0, 64);
    }
    const Envelope& pitch = in->pitchEnvelope;
    const EnvelopeTick f = TakeEnvelope(pitch, channel.pitchEnvelope, channel, 2);
    if ((pitch.flags & kEnvelopeFilter) != 0) {
      if (f.gives) filterFactor = ValueAt(pitch, f.tick, 8);
    } else if (f.gives) {
      const int halfSemitones = ValueAt(pitch, f.tick);
      period = song.linearSlides != 0
                   ? period - halfSemitones * 32
                   : static_cast<std::int32_t>(std::lround(period * std::exp2(-halfSemitones / 24.0)));
    }
    if (channel.fading) channel.fade = std::max<std::int32_t>(channel.fade - in->fadeOut, 0);
  }
  SetFilter(channel, voice, filterFactor);
  level *= channel.fade / static_cast<double>(kFullFade);
  const auto volume = static_cast<std::uint16_t>(std::lround(std::clamp(level, 0.0, 1.0) * 64));
  if (volume != voice.volume) {
    voice.volume = volume;
    voice.flags |= hooks::VF_VOLUME;
  }
  if ((song.it.flags & kItStereo) == 0 || channel.surround) pan = 32;
  pan = 32 + (pan - 32) * song.it.panSeparation / 128;
  const auto voicePan = static_cast<std::uint8_t>((pan * 15 + 32) / 64);
  if (voicePan != voice.pan) {
    voice.pan = voicePan;
    voice.flags |= hooks::VF_PAN;
  }
  const std::uint64_t hz = std::uint64_t{XmFrequency(period, song.linearSlides != 0)} * static_cast<std::uint64_t>(s.c5Speed) / 8363;
  voice.frequency = static_cast<std::uint32_t>(std::clamp<std::uint64_t>(hz, 1, 0xFFFFFFFFu));
  // The points the tick plays (Hz x 256 for 2.5 / tempo s), kept inside the sustain loop
  // while the key is down.
  channel.position += voice.frequency / 256.0 * 2.5 / std::max<int>(playerState.tempo, 1);
  if (channel.keyOn && s.sustainLooped != kLoopNone && channel.position >= s.sustainEnd) {
    channel.position = s.sustainStart + std::fmod(channel.position - s.sustainStart, s.sustainEnd - s.sustainStart);
  }
  return level;
}

// A background note's tick: its envelopes and fade-out; it ends, and gives its voice
// back, once it is silent for good or its one-shot sample has played to the end.
void BackgroundTick(ItBackgroundNote& b) {
  ItChannel& note = b.state;
  note.outPeriod = note.period;
  note.outVolume = note.volume;
  b.level = Output(note);
  const SongSample& s = songSamples[note.sample];
  const MultiInstrument* in = ItInstrument(note.noteInstrument);
  const bool faded = note.fading && note.fade == 0;
  const bool ended = s.looped == kLoopNone && note.position >= s.length;
  bool envelopeDone = false;
  // An envelope ended at silence ends the note, the key down or up (a continued note keeps
  // its key down).
  if (in != nullptr && (in->volumeEnvelope.flags & kEnvelopeOn) != 0 &&
      (in->volumeEnvelope.flags & kEnvelopeLoop) == 0) {
    const Envelope& e = in->volumeEnvelope;
    envelopeDone = note.volumeEnvelope.tick >= e.points[e.count - 1].tick && e.points[e.count - 1].value == 0;
  }
  if (note.sample == 0 || faded || ended || envelopeDone) {
    b.active = false;
    ItSilenceNote(note);
  }
}

}  // namespace

void ItTickPass(bool rowStart) {
  const int tick = playerState.tick - 1;  // 0 on a row's first tick
  for (int c = 0; c < PlayedChannels(); ++c) {
    ItChannel& channel = itChannels[c];
    if (!rowStart) {
      channel.outPeriod = channel.period;
      ColumnLaterTick(channel);
      CommandLaterTick(c, tick);
      channel.outVolume = channel.volume;
      if (channel.command == it::kTremolo) Tremolo(channel);
      if (channel.command == it::kTremor) Tremor(channel);
    } else if (VibratoOn(channel)) {
      channel.outPeriod = channel.period;
      Vibrato(channel, true);
    }
    if (channel.command == it::kPanbrello) Panbrello(channel);
    if (c < VoicedChannels()) Output(channel);
  }
  for (ItBackgroundNote& b : itBackground) {
    if (b.active) BackgroundTick(b);
  }
  // The partner voices take what their notes' voices were asked this tick.
  for (int c = 0; c < VoicedChannels() && c < PlayedChannels(); ++c) ItMirrorPartner(itChannels[c]);
  for (const ItBackgroundNote& b : itBackground) {
    if (b.active) ItMirrorPartner(b.state);
  }
  playerState.globalVolume = static_cast<std::uint8_t>(itGlobalVolume / 2);
}

}  // namespace player
