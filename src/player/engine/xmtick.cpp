// The XM tick pass: the effects of a row's later ticks, then each channel's envelopes,
// fade-out, automatic vibrato and output into its voice.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

#include "hooks/voices.h"
#include "player/engine/channelops.h"
#include "player/engine/state.h"
#include "player/engine/xmchannel.h"
#include "player/engine/xmcommands.h"
#include "player/engine/xmenvelope.h"
#include "player/engine/xmnotes.h"
#include "player/engine/xmpitch.h"

namespace player {
namespace {

// Half a sine cycle in 32 steps, 0..255: the vibrato's and the tremolo's wave.
constexpr std::uint8_t kHalfSine[32] = {0,   24,  49,  74,  97,  120, 141, 161, 180, 197, 212,
                                        224, 235, 244, 250, 253, 255, 253, 250, 244, 235, 224,
                                        212, 197, 180, 161, 141, 120, 97,  74,  49,  24};

std::int16_t Volume(int volume) { return static_cast<std::int16_t>(std::clamp(volume, 0, 64)); }

// The size (0..255) of an oscillator's wave at a position of its 64-step cycle; the
// first half of the cycle swings one way (a vibrato's period up), the second the other.
int WaveSize(std::uint8_t wave, std::uint8_t pos) {
  switch (wave & 3) {
    case 0: return kHalfSine[pos & 31];
    case 1: return pos < 32 ? (pos & 31) * 8 : 255 - (pos & 31) * 8;  // ramp down
    default: return 255;                                               // square
  }
}

void Vibrato(XmChannel& x, std::uint8_t depth, bool moveOn = true) {
  const int size = WaveSize(x.vibratoWave, x.vibratoPos) * depth >> 5;
  x.outPeriod = std::clamp(x.vibratoPos < 32 ? x.period + size : x.period - size, kXmMinPeriod, kXmMaxPeriod);
  if (moveOn) x.vibratoPos = static_cast<std::uint8_t>((x.vibratoPos + x.vibratoSpeed) & 63);
}

void Tremolo(XmChannel& x) {
  const int size = WaveSize(x.tremoloWave, x.tremoloPos) * x.tremoloDepth >> 6;
  x.outVolume = Volume(x.tremoloPos < 32 ? x.volume + size : x.volume - size);
  x.tremoloPos = static_cast<std::uint8_t>((x.tremoloPos + x.tremoloSpeed) & 63);
}

void TonePortamento(XmChannel& x) {
  const int step = 4 * x.tonePortaSpeed;
  if (x.period < x.targetPeriod) {
    x.period = std::min(x.period + step, x.targetPeriod);
  } else if (x.period > x.targetPeriod) {
    x.period = std::max(x.period - step, x.targetPeriod);
  }
  x.outPeriod = x.period;
}

// Up takes precedence over down.
void VolumeSlide(XmChannel& x) {
  const std::uint8_t p = x.volumeSlideMem;
  x.volume = Volume((p >> 4) != 0 ? x.volume + (p >> 4) : x.volume - (p & 15));
  x.outVolume = x.volume;
}

void Arpeggio(XmChannel& x, int tick) {
  // FastTracker 2 counts a row's ticks down from its speed: the third of the cycle
  // follows the row's speed, not the tick's number.
  const int step = (playerState.speed - tick) % 3;
  const int semitones = step == 0 ? 0 : step == 1 ? x.param >> 4 : x.param & 15;
  x.outPeriod = XmPeriodUp(x.period, semitones, XmLinear());
}

void MultiRetrig(int c) {
  XmChannel& x = xmChannels[c];
  if (x.retrigIntervalMem == 0 || ++x.retrigCount < x.retrigIntervalMem) return;
  x.retrigCount = 0;
  int v = x.volume;
  switch (x.retrigVolumeMem) {
    case 1: case 2: case 3: case 4: case 5: v -= 1 << (x.retrigVolumeMem - 1); break;
    case 6: v = v * 2 / 3; break;
    case 7: v /= 2; break;
    case 9: case 10: case 11: case 12: case 13: v += 1 << (x.retrigVolumeMem - 9); break;
    case 14: v = v * 3 / 2; break;
    case 15: v *= 2; break;
    default: break;
  }
  // A volume the row's column sets wins over the step (FastTracker 2).
  if (x.volumeCommand != xm::kColumnVolume) x.volume = Volume(v);
  x.outVolume = x.volume;
  XmRestartSample(c);
}

void Tremor(XmChannel& x) {
  const int on = (x.tremorMem >> 4) + 1;
  const int off = (x.tremorMem & 15) + 1;
  x.tremorSilent = x.tremorPos >= on;
  x.tremorPos = static_cast<std::uint8_t>((x.tremorPos + 1) % (on + off));
  x.outVolume = x.tremorSilent ? 0 : x.volume;
}

void ExtendedLaterTick(int c, int tick) {
  XmChannel& x = xmChannels[c];
  const int y = x.param & 15;
  switch (x.param >> 4) {
    case xm::kRetrigger:
      if (y != 0 && tick % y == 0) XmRestartSample(c);
      break;
    case xm::kNoteCut:
      if (tick == y) x.volume = x.outVolume = 0;
      break;
    case xm::kNoteDelay:
      if (tick == y) XmPlayCell(c);
      break;
    default: break;
  }
}

void ColumnLaterTick(XmChannel& x) {
  const std::uint8_t p = x.volumeParam;
  switch (x.volumeCommand) {
    case xm::kColumnSlideDown: x.volume = x.outVolume = Volume(x.volume - p); break;
    case xm::kColumnSlideUp: x.volume = x.outVolume = Volume(x.volume + p); break;
    case xm::kColumnVibrato: Vibrato(x, x.vibratoDepth); break;
    case xm::kColumnPanLeft: x.pan = static_cast<std::uint8_t>(std::max(x.pan - p, 0)); break;
    case xm::kColumnPanRight: x.pan = static_cast<std::uint8_t>(std::min(x.pan + p, 255)); break;
    case xm::kColumnTonePorta: TonePortamento(x); break;
    default: break;
  }
}

void EffectLaterTick(int c, int tick) {
  XmChannel& x = xmChannels[c];
  PlayerState& ps = playerState;
  const std::uint8_t p = x.param;
  switch (x.effect) {
    case xm::kArpeggio: Arpeggio(x, tick); break;
    case xm::kPortaUp:
      x.period = std::max(x.period - 4 * x.portaUpMem, kXmMinPeriod);
      x.outPeriod = x.period;
      break;
    case xm::kPortaDown:
      x.period = std::min(x.period + 4 * x.portaDownMem, kXmMaxPeriod);
      x.outPeriod = x.period;
      break;
    case xm::kTonePorta: TonePortamento(x); break;
    case xm::kVibrato: Vibrato(x, x.vibratoDepth); break;
    case xm::kTonePortaSlide:
      TonePortamento(x);
      VolumeSlide(x);
      break;
    case xm::kVibratoSlide:
      Vibrato(x, x.vibratoDepth);
      VolumeSlide(x);
      break;
    case xm::kTremolo: Tremolo(x); break;
    case xm::kVolumeSlide: VolumeSlide(x); break;
    case xm::kExtended: ExtendedLaterTick(c, tick); break;
    case xm::kGlobalSlide: {
      const std::uint8_t m = x.globalSlideMem;
      const int v = (m >> 4) != 0 ? ps.globalVolume + (m >> 4) : ps.globalVolume - (m & 15);
      ps.globalVolume = static_cast<std::uint8_t>(std::clamp(v, 0, 64));
      break;
    }
    case xm::kKeyOff:
      if (tick == p) XmKeyOff(c);
      break;
    case xm::kPanSlide: {
      const std::uint8_t m = x.panSlideMem;
      const int pan = (m >> 4) != 0 ? x.pan + (m >> 4) : x.pan - (m & 15);
      x.pan = static_cast<std::uint8_t>(std::clamp(pan, 0, 255));
      break;
    }
    case xm::kMultiRetrig: MultiRetrig(c); break;
    case xm::kTremor: Tremor(x); break;
    default: break;
  }
}

// The automatic vibrato's sine wave, -64..64 over 256 positions, worked out once: it is
// read at every tick of every voice, the first pass's measure included.
const std::array<std::int8_t, 256> kAutoVibratoSineWave = [] {
  std::array<std::int8_t, 256> wave{};
  for (int pos = 0; pos < 256; ++pos) {
    wave[static_cast<std::size_t>(pos)] = static_cast<std::int8_t>(std::lround(64 * std::sin(pos * (2 * M_PI / 256))));
  }
  return wave;
}();

// The automatic vibrato's offset to the period: its depth grows over the sweep while the
// key is down.
int AutoVibrato(XmChannel& x, const SongSample& s) {
  if (s.vibratoDepth == 0 || s.vibratoRate == 0) return 0;
  const int full = s.vibratoDepth << 8;
  if (s.vibratoSweep == 0) {
    x.autoVibratoDepth = static_cast<std::uint16_t>(full);
  } else if (x.keyOn) {
    x.autoVibratoDepth = static_cast<std::uint16_t>(std::min(x.autoVibratoDepth + full / s.vibratoSweep, full));
  }
  const std::uint8_t pos = x.autoVibratoPos;
  int wave;  // -64..64
  switch (s.vibratoType & 3) {
    case kAutoVibratoSine: wave = kAutoVibratoSineWave[pos]; break;
    case kAutoVibratoSquare: wave = pos < 128 ? 64 : -64; break;
    case kAutoVibratoRampDown: wave = 64 - (pos + 128) % 256 / 2; break;
    default: wave = (pos + 128) % 256 / 2 - 64; break;
  }
  x.autoVibratoPos = static_cast<std::uint8_t>(pos + s.vibratoRate);
  return wave * x.autoVibratoDepth >> 14;
}

// What the channel sounds like this tick, into its voice.
void Output(int c) {
  XmChannel& x = xmChannels[c];
  hooks::VoiceState& voice = hooks::voiceStates[c];
  if (x.sample == 0) return;
  const SongSample& s = songSamples[x.sample];
  const MultiInstrument* in = XmInstrument(x.instrument);
  std::int64_t envelope = 64 * 256;
  int pan = x.pan;
  if (in != nullptr) {
    if ((in->volumeEnvelope.flags & kEnvelopeOn) != 0) {
      envelope = StepEnvelope(in->volumeEnvelope, x.volumeEnvelope, x.keyOn);
      if (!x.keyOn) x.fade = std::max<std::int32_t>(x.fade - in->fadeOut, 0);
    }
    if ((in->panEnvelope.flags & kEnvelopeOn) != 0) {
      const int swing = StepEnvelope(in->panEnvelope, x.panEnvelope, x.keyOn) - 32 * 256;
      pan = std::clamp(pan + swing * (128 - std::abs(pan - 128)) / (32 * 256), 0, 255);
    }
  }
  const std::int64_t level = std::int64_t{x.outVolume} * envelope * x.fade * playerState.globalVolume;
  // Of 64 x 64 x 256 x 32768 x 64 (2^41) to the voice's 0..64.
  const auto volume = static_cast<std::uint16_t>((level + (std::int64_t{1} << 34)) >> 35);
  if (volume != voice.volume) {
    voice.volume = volume;
    voice.flags |= hooks::VF_VOLUME;
  }
  const auto voicePan = static_cast<std::uint8_t>(pan >> 4);
  if (voicePan != voice.pan) {
    voice.pan = voicePan;
    voice.flags |= hooks::VF_PAN;
  }
  voice.frequency = XmFrequency(x.outPeriod + AutoVibrato(x, s), XmLinear());
}

}  // namespace

void XmTickPass(bool rowStart) {
  const int tick = playerState.tick - 1;  // 0 on a row's first tick
  for (int c = 0; c < PlayedChannels(); ++c) {
    XmChannel& x = xmChannels[c];
    if (!rowStart) {
      x.outPeriod = x.period;
      x.outVolume = x.volume;
      ColumnLaterTick(x);
      EffectLaterTick(c, tick);
    } else if (x.effect == xm::kVibrato || x.effect == xm::kVibratoSlide || x.volumeCommand == xm::kColumnVibrato) {
      // On a row's first tick a vibrato swings at its position without moving on.
      Vibrato(x, x.vibratoDepth, false);
    }
    Output(c);
  }
}

}  // namespace player
