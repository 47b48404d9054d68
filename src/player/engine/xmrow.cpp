// The XM row pass: notes, instruments, the volume column and the first-tick work of the
// effects, with the memories their parameters of 0 recall.
#include <algorithm>

#include "hooks/voices.h"
#include "player/engine/channelops.h"
#include "player/engine/control.h"
#include "player/engine/position.h"
#include "player/engine/state.h"
#include "player/engine/xmchannel.h"
#include "player/engine/xmcommands.h"
#include "player/engine/xmnotes.h"
#include "player/engine/xmpitch.h"
#include "player/rules.h"

namespace player {
namespace {

void Remember(std::uint8_t param, std::uint8_t& memory) {
  if (param != 0) memory = param;
}

// Takes an int so that a sum outside 0..64 is clamped before it is narrowed.
std::int16_t Volume(int volume) { return static_cast<std::int16_t>(std::clamp(volume, 0, 64)); }

// A smaller period sounds higher, so slides up pass a negative amount.
void SlidePeriod(XmChannel& x, int by) { x.period = std::clamp(x.period + by, kXmMinPeriod, kXmMaxPeriod); }

// The volume column as the cell keeps it: its command and parameter.
void TakeColumn(XmChannel& x, std::uint8_t volume) {
  if (volume <= 64) {
    x.volumeCommand = xm::kColumnVolume;
    x.volumeParam = volume;
  } else if (volume == kNoVolume) {
    // Tested before the commands, or an empty column would be decoded as one.
    x.volumeCommand = xm::kColumnNone;
    x.volumeParam = 0;
  } else {
    // The cell keeps commands 0x10 below their file value: 0x52 becomes 0x62, command 6 with
    // parameter 2.
    const int file = volume + 0x10;
    x.volumeCommand = static_cast<std::uint8_t>(file >> 4);
    x.volumeParam = static_cast<std::uint8_t>(file & 15);
  }
}

// Changes x.volume and x.period only; XmRowPass copies them to the output values afterwards.
void ExtendedFirstTick(int c, std::uint8_t param) {
  XmChannel& x = xmChannels[c];
  const std::uint8_t y = param & 15;
  switch (param >> 4) {
    case xm::kFinePortaUp:
      Remember(y, x.finePortaUpMem);
      // Parameter 2 moves the period by 8 units, an eighth of a semitone on the linear table.
      SlidePeriod(x, -4 * x.finePortaUpMem);
      break;
    case xm::kFinePortaDown:
      Remember(y, x.finePortaDownMem);
      SlidePeriod(x, 4 * x.finePortaDownMem);
      break;
    case xm::kVibratoWave: x.vibratoWave = y; break;
    case xm::kPatternLoop: PatternLoop(c, y); break;
    case xm::kTremoloWave: x.tremoloWave = y; break;
    case xm::kFineVolumeUp:
      Remember(y, x.fineVolumeUpMem);
      x.volume = Volume(x.volume + x.fineVolumeUpMem);
      break;
    case xm::kFineVolumeDown:
      Remember(y, x.fineVolumeDownMem);
      x.volume = Volume(x.volume - x.fineVolumeDownMem);
      break;
    case xm::kNoteCut:
      // Only a cut at tick 0 belongs here; ExtendedLaterTick does the others.
      if (y == 0) x.volume = 0;
      break;
    case xm::kPatternDelay:
      // Channels run in order, so without the rule the last delay stands, even one of 0; with it,
      // a delay already set is kept.
      if (!rules.firstPatternDelayWins || playerState.patternDelay == 0) playerState.patternDelay = y;
      break;
    default:  // glissando, finetune (taken by the note), retrigger and delay (later ticks)
      break;
  }
}

void EffectFirstTick(int c) {
  XmChannel& x = xmChannels[c];
  PlayerState& ps = playerState;
  const std::uint8_t p = x.param;
  switch (x.effect) {
    case xm::kPortaUp: Remember(p, x.portaUpMem); break;
    case xm::kPortaDown: Remember(p, x.portaDownMem); break;
    case xm::kTonePorta: Remember(p, x.tonePortaSpeed); break;
    case xm::kVibrato:
      // Each nibble has its own memory: 0x30 sets speed 3 and keeps the depth. The volume column's
      // vibrato shares both.
      if ((p & 15) != 0) x.vibratoDepth = p & 15;
      if ((p >> 4) != 0) x.vibratoSpeed = p >> 4;
      break;
    case xm::kTonePortaSlide:
    case xm::kVibratoSlide:
    case xm::kVolumeSlide: Remember(p, x.volumeSlideMem); break;
    case xm::kTremolo:
      if ((p & 15) != 0) x.tremoloDepth = p & 15;
      if ((p >> 4) != 0) x.tremoloSpeed = p >> 4;
      break;
    case xm::kSetPan: x.pan = p; break;
    case xm::kSampleOffset: Remember(p, x.offsetMem); break;
    case xm::kPositionJump: PositionJump(p); break;
    // Runs after XmPlayCell, so this volume replaces the one from the column.
    case xm::kSetVolume: x.volume = Volume(p); break;
    case xm::kPatternBreak: PatternBreak(p); break;
    case xm::kExtended: ExtendedFirstTick(c, p); break;
    case xm::kSpeedTempo:
      // The parameter's size picks the meaning: 31 is a speed, 32 a tempo.
      if (p >= 32) {
        SetTempo(p);
      } else if (p != 0 || !rules.speedZeroIgnored) {
        ps.speed = p;
      }
      break;
    case xm::kGlobalVolume: ps.globalVolume = static_cast<std::uint8_t>(std::min<int>(p, 64)); break;
    case xm::kGlobalSlide: Remember(p, x.globalSlideMem); break;
    case xm::kKeyOff:
      if (p == 0) XmKeyOff(c);
      break;
    case xm::kEnvelopeTick: {
      // A tick past the last point is allowed: StepEnvelope then holds the last point's value.
      x.volumeEnvelope.tick = p;
      // FastTracker 2 moves the panning envelope too only when the volume envelope has
      // its sustain on.
      const MultiInstrument* in = XmInstrument(x.instrument);
      if (in != nullptr && (in->volumeEnvelope.flags & kEnvelopeSustain) != 0) x.panEnvelope.tick = p;
      break;
    }
    case xm::kPanSlide: Remember(p, x.panSlideMem); break;
    case xm::kMultiRetrig:
      // Volume step and interval are remembered apart: 0x03 sets interval 3 and keeps the step.
      Remember(p >> 4, x.retrigVolumeMem);
      Remember(p & 15, x.retrigIntervalMem);
      break;
    case xm::kTremor: Remember(p, x.tremorMem); break;
    case xm::kExtraFine:
      // Slides by single units, a quarter of the fine portamento's step: 0x12 lowers the period by
      // 2. Other high nibbles do nothing.
      if ((p >> 4) == 1) {
        Remember(p & 15, x.extraFineUpMem);
        SlidePeriod(x, -x.extraFineUpMem);
      } else if ((p >> 4) == 2) {
        Remember(p & 15, x.extraFineDownMem);
        SlidePeriod(x, x.extraFineDownMem);
      }
      break;
    default: break;
  }
}

}  // namespace

// Sets up every played channel for the row. The cell's effect and column are stored before the
// note is played, since XmPlayCell depends on them and the later ticks read them again.
// SettleNextRow waits until all channels have made their jumps, breaks and loops.
void XmRowPass() {
  BeginRowPosition();
  const PatternCell* pattern = FetchPlayedPattern();
  for (int c = 0; c < PlayedChannels(); ++c) {
    XmChannel& x = xmChannels[c];
    x.cell = PlayedCell(pattern, c);
    x.effect = x.cell.effect;
    x.param = x.cell.param;
    TakeColumn(x, x.cell.volume);
    // A delayed cell is left whole for ExtendedLaterTick, which plays it at its tick; a delay of 0
    // plays at once.
    const bool delayed = x.effect == xm::kExtended && (x.param >> 4) == xm::kNoteDelay && (x.param & 15) != 0;
    if (!delayed) XmPlayCell(c);
    EffectFirstTick(c);
    // Copied after the effects so that fine slides and set volumes are heard from the first tick.
    x.outPeriod = x.period;
    x.outVolume = x.volume;
  }
  SettleNextRow();
}

}  // namespace player
