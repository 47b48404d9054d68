// The per-tick pass: the continuous effects that the row pass has set up.
#include <algorithm>

#include "player/engine/channelops.h"
#include "player/engine/effectcodes.h"
#include "player/engine/notes.h"
#include "player/engine/sequencer.h"
#include "player/engine/state.h"
#include "player/engine/tables.h"

namespace player {
namespace {

void Arpeggio(int c) {
  ChannelState& ch = channelStates[c];
  const int step = ch.arpStep % 3;
  const int add = step == 0 ? 0 : step == 1 ? ch.arpX : ch.arpY;
  int semitone = (ch.baseNote & 15) + add;
  int octave = (ch.baseNote >> 4) & 15;
  while (semitone > 11) {
    semitone -= 12;
    octave += 1;
  }
  const Instrument& instrument = song.instruments[ch.instrument];
  const std::int32_t c2Speed = instrument.c2Speed;
  if (rules.amigaPeriods) {
    const auto note = static_cast<std::uint8_t>(octave << 4 | semitone);
    hooks::voiceStates[c].period = static_cast<std::uint32_t>(ClampPeriod(AmigaNotePeriod(note, instrument.finetune)));
  } else if (c2Speed != 0) {
    // A rate of 0 cannot be pitched (the note pass has silenced such a voice).
    const std::int32_t base = (NotePeriods[semitone] * 16) >> octave;
    hooks::voiceStates[c].period = static_cast<std::uint32_t>(base * 8363 / c2Speed);
  }
  ch.arpStep = static_cast<std::uint8_t>(ch.arpStep + 1);
}

// Moves by four times portaSpeed and stops exactly on the target: from 856 to 800 at speed 5 it
// goes 836, 816, 800. The speed comes from the channel's own memory and not from param, which
// holds the volume slide under code 5.
void TonePortamento(int c) {
  const ChannelState& ch = channelStates[c];
  const std::int32_t step = 4 * ch.portaSpeed;
  std::int32_t next;
  if (ch.period < ch.targetPeriod) {
    next = std::min<std::int32_t>(ch.period + step, ch.targetPeriod);
  } else {
    next = std::max<std::int32_t>(ch.period - step, ch.targetPeriod);
  }
  StorePeriod(c, ClampPeriod(next));
}

// The wave's value at a position (0..63) of a waveform.
int WaveAt(std::uint8_t waveform, std::uint8_t position) {
  return VibratoWaves[std::min<int>(waveform, kWaveSquare)][position & 63];
}

// A position moved on by a rate, within 0..63.
std::uint8_t Advance(std::uint8_t position, int rate) {
  int next = position + rate;
  if (next > 63) next -= 64;
  return static_cast<std::uint8_t>(next);
}

// Vibrato (fine: a quarter of the depth). On the row's first tick the rules may hold the
// wave where it is or leave the pitch alone.
void Vibrato(int c, bool rowStart, bool fine = false) {
  ChannelState& ch = channelStates[c];
  const bool hold = rowStart && rules.vibratoFirstTick != Rules::FirstTick::Advance;
  if (rowStart && rules.vibratoFirstTick == Rules::FirstTick::Skip) return;
  const int depth = ch.vibrato & 15;
  const int delta = depth * WaveAt(ch.waveform, ch.vibPos) / (rules.vibratoDivisor * (fine ? 4 : 1));
  hooks::voiceStates[c].period = static_cast<std::uint32_t>(ClampPeriod(ch.period + delta));
  if (!hold) ch.vibPos = Advance(ch.vibPos, ch.vibrato >> 4);
}

// Tremolo: the volume swings about the channel's own, as vibrato's first tick says.
void Tremolo(int c, bool rowStart) {
  ChannelState& ch = channelStates[c];
  if (rowStart && rules.vibratoFirstTick == Rules::FirstTick::Skip) return;
  const int delta = (ch.tremolo & 15) * WaveAt(ch.tremoloWave, ch.tremoloPos) / rules.tremoloDivisor;
  hooks::VoiceState& voice = hooks::voiceStates[c];
  voice.volume = OutputVolume(ClampVolume(ch.volume + delta));
  voice.flags |= hooks::VF_VOLUME;
  if (!(rowStart && rules.vibratoFirstTick == Rules::FirstTick::Hold)) {
    ch.tremoloPos = Advance(ch.tremoloPos, ch.tremolo >> 4);
  }
}

// Panbrello: the pan swings about the channel's own by up to the depth, a quarter as
// fast as a vibrato of the same rate.
void Panbrello(int c) {
  ChannelState& ch = channelStates[c];
  const int wave = WaveAt(kWaveSine, static_cast<std::uint8_t>((ch.panbrelloPos + 16) >> 2));
  const int delta = (ch.panbrello & 15) * wave / 64;
  hooks::VoiceState& voice = hooks::voiceStates[c];
  voice.pan = static_cast<std::uint8_t>(std::clamp(ch.pan + delta, 0, 15));
  voice.flags |= hooks::VF_PAN;
  ch.panbrelloPos = static_cast<std::uint8_t>(ch.panbrelloPos + (ch.panbrello >> 4));
}

void SlideVolume(int c) {
  const ChannelState& ch = channelStates[c];
  // The row pass chose the direction through the sign of slideStep.
  StoreVolume(c, ClampVolume(ch.volume + ch.slideStep));
}

// Starts the channel's note again from the sample's beginning at the given volume.
void Restart(int c, std::int32_t volume) {
  hooks::VoiceState& voice = hooks::voiceStates[c];
  // A sample queued for the loop's end is the one that starts.
  if (voice.queued != 0) {
    voice.instrument = voice.queued;
    voice.queued = 0;
  }
  voice.flags |= hooks::VF_START;
  voice.offset = 0;
  voice.volume = OutputVolume(volume);
}

// Retrigger with volume change (S3M Q): restarts the note every y ticks.
void RetriggerWithVolume(int c, std::uint8_t param) {
  ChannelState& ch = channelStates[c];
  const int x = param >> 4;
  const int y = param & 15;
  ch.retrigCount = static_cast<std::uint8_t>(ch.retrigCount + 1);
  // With a y of 3 the count passes 3 on the fourth tick and restarts the note. It then resumes at
  // 1, because the restart tick counts as the first of the next group, and the seventh tick
  // restarts again. A y of 0 restarts on each tick.
  if (ch.retrigCount <= y) return;
  std::int32_t volume = ch.volume;
  // 1 to 5 subtract 1, 2, 4, 8 or 16, 7 halves, 9 to 13 add the same amounts, and 15 doubles.
  // Other values keep the volume.
  if (x >= 1 && x <= 5) {
    volume -= 1 << (x - 1);
  } else if (x == 7) {
    volume >>= 1;
  } else if (x >= 9 && x <= 13) {
    volume += 1 << (x - 9);
  } else if (x == 15) {
    volume *= 2;
  }
  volume = ClampVolume(volume);
  Restart(c, volume);
  ch.volume = static_cast<std::int16_t>(volume);
  ch.retrigCount = 1;
}

// Extended retrigger E9y: restarts the note every y ticks as Q does, keeping the volume.
// E90 retriggers nothing.
void Retrigger(int c, std::uint8_t y) {
  ChannelState& ch = channelStates[c];
  ch.retrigCount = static_cast<std::uint8_t>(ch.retrigCount + 1);
  // The test for 0 is needed because the count would otherwise exceed y on the first tick.
  if (y == 0 || ch.retrigCount <= y) return;
  Restart(c, ch.volume);
  ch.retrigCount = 1;
}

void ExtendedTickEffect(int c, std::uint8_t param) {
  ChannelState& ch = channelStates[c];
  hooks::VoiceState& voice = hooks::voiceStates[c];
  const std::uint8_t x = param >> 4;
  const std::uint8_t y = param & 15;
  switch (x) {
    case fx::kNoteCut:
      if (y == 0) {
        voice.flags |= hooks::VF_CUT;
        ch.effect = fx::kNone;
      } else {
        // The remaining ticks are counted down in the parameter itself: C2h becomes C1h, then C0h,
        // and the third tick cuts the note.
        ch.param = static_cast<std::uint8_t>(x * 16 + (y - 1));
      }
      break;
    // Setting effectDelay to 255 holds the effect off for the next 254 ticks, so the note is not
    // started again on each of them.
    case fx::kNoteDelay:
      // The delay has run out: the note the row's note pass stored starts now.
      ch.effectDelay = 255;
      if (song.instruments[ch.instrument].c2Speed == 0) break;
      voice.instrument = ch.instrument;
      voice.period = ch.period;
      Restart(c, ch.volume);
      break;
    case fx::kRetrigger:
      Retrigger(c, y);
      break;
    default:
      break;
  }
}

}  // namespace

void ProcessTickEffects(bool rowStart) {
  // The trackers slide from a row's second tick.
  const bool slides = !rowStart || rules.slidesOnFirstTick;
  const bool volumeSlides = slides || rules.fastVolumeSlides;
  for (int c = 0; c < PlayedChannels(); ++c) {
    ChannelState& ch = channelStates[c];
    if (ch.effect == fx::kNone) continue;
    if (ch.effectDelay > 0) {
      --ch.effectDelay;
      if (ch.effectDelay > 0) continue;
    }
    const std::uint8_t p = ch.param;
    const std::uint8_t x = p >> 4;
    const std::uint8_t y = p & 15;
    switch (ch.effect) {
      case fx::kArpeggio:
        Arpeggio(c);
        break;
      case fx::kPortaUp:
        StorePeriod(c, std::max<std::int32_t>(ch.period - 4 * p, kMinPeriod));
        break;
      case fx::kPortaDown:
        StorePeriod(c, std::min<std::int32_t>(ch.period + 4 * p, kMaxPeriod));
        break;
      case fx::kTonePorta:
        TonePortamento(c);
        break;
      case fx::kVibrato:
        Vibrato(c, rowStart);
        break;
      case fx::kFineVibrato:
        Vibrato(c, rowStart, true);
        break;
      case fx::kTremolo:
        if (rules.modulations) Tremolo(c, rowStart);
        break;
      case fx::kPanbrello:
        Panbrello(c);
        break;
      case fx::kTonePortaSlide:
        if (volumeSlides) {
          StoreVolume(c, y > 0 ? std::max<std::int32_t>(ch.volume - y, 0)
                               : std::min<std::int32_t>(ch.volume + x, kMaxVolume));
        }
        if (slides) TonePortamento(c);
        break;
      case fx::kVibratoSlide:
        Vibrato(c, rowStart);
        if (volumeSlides) SlideVolume(c);
        break;
      case fx::kVolumeSlide:
        SlideVolume(c);
        break;
      case fx::kExtended:
        ExtendedTickEffect(c, p);
        break;
      case fx::kRetrigSlide:
        RetriggerWithVolume(c, p);
        break;
      default:
        break;
    }
  }
}

}  // namespace player
