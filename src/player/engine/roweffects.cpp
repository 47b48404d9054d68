// The row pass: the volume column and the first-tick work of every effect code, which
// also prepares what the per-tick pass does on the following ticks.
#include <algorithm>

#include "player/engine/channelops.h"
#include "player/engine/control.h"
#include "player/engine/effectcodes.h"
#include "player/engine/position.h"
#include "player/engine/sequencer.h"
#include "player/engine/state.h"
#include "player/engine/tables.h"

namespace player {
namespace {

// Pan of a set-pan parameter: 00h..7Fh in steps of 8, 80h full right, A4h the middle;
// the other values above 80h are taken in steps of 8 as well, up to full right.
std::uint8_t PanOf(std::uint8_t param) {
  // By the rules, 00h..FFh in steps of 16, 80h the middle.
  if (rules.pan8Bit) return static_cast<std::uint8_t>(param >> 4);
  if (param == 0x80) return 15;
  if (param == 0xA4) return 7;
  return static_cast<std::uint8_t>(std::min(param / 8, 15));
}

// Replaces a parameter of 0 by the memory, or remembers a new one; without the rules'
// slide memory a 0 stays 0.
std::uint8_t WithMemory(std::uint8_t param, std::uint8_t& memory) {
  if (param == 0) return rules.slideMemory ? memory : 0;
  memory = param;
  return param;
}

// A rate and depth (rate << 4 | depth) each kept from the memory when 0.
std::uint8_t RateAndDepth(std::uint8_t param, std::uint8_t memory) {
  const std::uint8_t depth = (param & 15) != 0 ? (param & 15) : (memory & 15);
  const std::uint8_t rate = (param >> 4) != 0 ? (param >> 4) : (memory >> 4);
  return static_cast<std::uint8_t>(rate << 4 | depth);
}

// The volume slide memory for 5xy, 6xy and Axy: a 0 repeats the last but for ProTracker.
std::uint8_t SlideParam(const ChannelState& ch, std::uint8_t param) {
  return param == 0 && rules.slideMemory ? ch.slideMem : param;
}

// Volume slide set-up shared by codes 6, 10 and 21: a slide down (y) takes precedence
// over a slide up (x); the parameter kept is the one that slides.
std::uint8_t SetUpSlide(ChannelState& ch, std::uint8_t param) {
  // 52h gives a step of -2 and returns 2; 50h gives +5 and returns 50h. Callers store the result
  // in slideMem, so a later parameter of 0 slides the same way again.
  const std::uint8_t x = param >> 4;
  const std::uint8_t y = param & 15;
  if (y > 0) {
    ch.slideStep = static_cast<std::int8_t>(-y);
    return y;
  }
  ch.slideStep = static_cast<std::int8_t>(x);
  return param;
}

}  // namespace

void BeginRowPosition() {
  PlayerState& ps = playerState;
  ps.nextOrder = ps.order;
  ps.nextRow = ps.row;
  ps.jumpPending = 0;
  ps.patternDelay = 0;
  ps.loopJumped = 0;
}

// A pattern loop command: y = 0 marks the start; y > 0 jumps back to it y times. The
// loop is the song's or, by the rules, the channel's own.
void PatternLoop(int c, std::uint8_t count) {
  PlayerState& ps = playerState;
  ChannelState& ch = channelStates[c];
  const bool own = rules.loopPerChannel;
  std::uint16_t& start = own ? ch.loopStartRow : ps.loopStartRow;
  std::uint8_t& active = own ? ch.loopActive : ps.loopActive;
  std::uint16_t& left = own ? ch.loopCount : ps.loopCount;
  if (count == 0) {
    start = ps.row;
    return;
  }
  if (!active) {
    left = count;
    active = 1;
  }
  if (left == 0) {
    active = 0;
    switch (rules.loopStartAfterLoop) {
      case Rules::LoopStartAfter::RowZero: start = 0; break;
      case Rules::LoopStartAfter::Unchanged: break;
      case Rules::LoopStartAfter::NextRow: start = static_cast<std::uint16_t>(ps.row + 1); break;
    }
  } else {
    --left;
    ps.nextRow = static_cast<std::uint8_t>(start);
    ps.jumpPending = 1;
    ps.loopJumped = 1;
    ps.loopTargetRow = start;
    if (rules.loopSetsNextPatternRow) ps.loopBreakRow = static_cast<std::uint8_t>(start);
  }
}

// Bxx: the next row is row 0 of order xx.
void PositionJump(std::uint8_t target) {
  PlayerState& ps = playerState;
  if (target >= song.songLength) {
    if (!rules.jumpPastEndRestarts) return;
    target = 0;
  }
  ps.nextOrder = target;
  ps.loopBreakRow = 0;
  if (!ps.jumpPending || rules.jumpClearsBreakRow) ps.nextRow = 0;
  ps.jumpPending = 1;
}

// Dxy: the next row is row x * 10 + y of the next order.
void PatternBreak(std::uint8_t param) { PatternBreakTo(static_cast<std::uint8_t>((param >> 4) * 10 + (param & 15))); }

void PatternBreakTo(std::uint8_t target) {
  PlayerState& ps = playerState;
  if (target >= kRowsPerPattern && rules.breakPastEndIgnored) return;
  if (!ps.jumpPending) {
    ps.nextOrder = static_cast<std::uint8_t>(ps.order + 1);
    if (ps.nextOrder >= song.songLength && rules.breakPastLastOrderRestarts) ps.nextOrder = RestartOrder();
  }
  ps.nextRow = target;
  ps.loopBreakRow = 0;
  ps.jumpPending = 1;
}

// Where the row's commands leave the song's position, as the rules settle a loop against
// a jump, and what leaving the pattern does to the loop.
void SettleNextRow() {
  PlayerState& ps = playerState;
  if (ps.loopJumped && rules.loopWinsOverJumps) {
    ps.nextOrder = ps.order;
    ps.nextRow = static_cast<std::uint8_t>(ps.loopTargetRow);
    ps.jumpPending = 1;
  }
  const bool jumps = ps.jumpPending && !ps.loopJumped;  // a break or a position jump
  if (rules.newPatternResetsLoop) {
    if (jumps || (!ps.jumpPending && ps.row + 1 >= PatternRows(song.OrderList[ps.order]))) ps.loopStartRow = 0;
    if (jumps && ps.nextOrder != ps.order) {
      ps.loopActive = 0;
      ps.loopCount = 0;
    }
  }
  if (rules.delayedJumpSkipsRow && jumps && ps.patternDelay > 0) ps.skipJumpTarget = 1;
}

namespace {

void ExtendedRowEffect(int c, std::uint8_t param) {
  ChannelState& ch = channelStates[c];
  const std::uint8_t y = param & 15;
  switch (param >> 4) {
    case fx::kFinePortaUp:
      StorePeriod(c, std::max<std::int32_t>(ch.period - 4 * y, kMinPeriod));
      break;
    case fx::kFinePortaDown:
      StorePeriod(c, std::min<std::int32_t>(ch.period + 4 * y, kMaxPeriod));
      break;
    case fx::kWaveform:
      ch.waveform = VibratoWaveform(y);
      if (rules.noteRestartsWaves) ch.wavesKept = static_cast<std::uint8_t>((ch.wavesKept & 2) | (y >> 2 & 1));
      break;
    case fx::kTremoloWaveform:
      if (!rules.modulations) break;
      ch.tremoloWave = VibratoWaveform(y);
      if (rules.noteRestartsWaves) ch.wavesKept = static_cast<std::uint8_t>((ch.wavesKept & 1) | (y >> 1 & 2));
      break;
    case fx::kPatternLoop:
      PatternLoop(c, y);
      break;
    case fx::kPan:
      StorePan(c, y);
      break;
    case fx::kFineVolumeUp:
      StoreVolume(c, std::min<std::int32_t>(ch.volume + y, kMaxVolume));
      break;
    case fx::kFineVolumeDown:
      StoreVolume(c, std::max<std::int32_t>(ch.volume - y, 0));
      break;
    case fx::kNoteDelay:
      if (y > 0) {
        ch.effectDelay = static_cast<std::uint8_t>(y + 1);
      } else {
        ch.effect = fx::kNone;
      }
      break;
    case fx::kPatternDelay:
      if (!rules.firstPatternDelayWins || playerState.patternDelay == 0) playerState.patternDelay = y;
      break;
    default:  // filter, glissando, tremolo waveform, invert loop, finetune, retrigger, cut
      break;
  }
}

// S3M E and F: normal slides become codes 2 and 1, fine (Fy) and extra fine (Ey) slides
// happen at once. Both directions share one memory.
void S3mPortamento(int c, std::uint8_t param, bool up) {
  ChannelState& ch = channelStates[c];
  std::uint8_t p = WithMemory(param, ch.portaDownMem);
  const std::uint8_t x = p >> 4;
  const std::uint8_t y = p & 15;
  const int sign = up ? -1 : 1;
  // F3h moves the period by 12 and E3h by 3. The effect codes stored in these two branches have no
  // per-tick work, so the slide is not repeated.
  if (x == 0xF) {
    ch.effect = fx::kExtended;
    p = static_cast<std::uint8_t>((up ? 0x10 : 0x20) + y);
    StorePeriod(c, ClampPeriod(ch.period + sign * 4 * y));
  } else if (x == 0xE) {
    ch.effect = up ? fx::kExtraFinePortaUp : fx::kS3mSpecial;
    p = y;
    StorePeriod(c, ClampPeriod(ch.period + sign * y));
  } else {
    ch.effect = up ? fx::kPortaUp : fx::kPortaDown;
  }
  ch.param = p;
  // Holds a normal slide off on the row's first tick: at speed 6 it moves five times.
  ch.effectDelay = 2;
  hooks::voiceStates[c].period = ch.period;
}

void S3mVolumeSlide(int c, std::uint8_t param) {
  ChannelState& ch = channelStates[c];
  ch.effect = fx::kS3mVolumeSlide;
  std::uint8_t p = param == 0 ? ch.slideMem : param;
  const std::uint8_t x = p >> 4;
  const std::uint8_t y = p & 15;
  if (x == 0xF && y != 0) {
    StoreVolume(c, std::max<std::int32_t>(ch.volume - y, 0));
  } else if (y == 0xF && x != 0) {
    StoreVolume(c, std::min<std::int32_t>(ch.volume + x, kMaxVolume));
  } else {
    ch.effect = fx::kVolumeSlide;
    p = SetUpSlide(ch, p);
  }
  ch.param = p;
  ch.slideMem = p;
  // Fast slides move on the row's first tick as well.
  ch.effectDelay = ch.effect == fx::kVolumeSlide && rules.fastVolumeSlides ? 0 : 2;
}

// ScreamTracker's one memory: the info byte of any command that is not 0 becomes the one
// a 0 repeats for D, K, L, E, F, J and R. The S3M loader keeps the byte but for S2x and
// SBx, moved to the finetune and loop sub-commands, and the commands it cannot play,
// which leave no byte and change nothing here.
void ShareEffectMemory(ChannelState& ch, std::uint8_t e, std::uint8_t p) {
  std::uint8_t info = p;
  if (e == fx::kExtended) {
    switch (p >> 4) {
      case fx::kFinetune: info = static_cast<std::uint8_t>(0x20 | (p & 15)); break;
      case fx::kPatternLoop: info = static_cast<std::uint8_t>(0xB0 | (p & 15)); break;
      case fx::kWaveform: info = static_cast<std::uint8_t>(0x30 | (p & 15)); break;
      case fx::kTremoloWaveform: info = static_cast<std::uint8_t>(0x40 | (p & 15)); break;
      case 0: info = 0; break;
      default: break;
    }
  }
  if (info == 0) return;
  ch.slideMem = info;
  ch.portaDownMem = info;
  ch.arpX = info >> 4;
  ch.arpY = info & 15;
  ch.tremolo = info;
  ch.retrigMem = info;
}

void RowEffect(int c, std::uint8_t e, std::uint8_t p) {
  PlayerState& ps = playerState;
  ChannelState& ch = channelStates[c];
  hooks::VoiceState& voice = hooks::voiceStates[c];
  switch (e) {
    case fx::kArpeggio:
      if (p != 0) {
        ch.arpX = p >> 4;
        ch.arpY = p & 15;
      }
      ch.param = static_cast<std::uint8_t>(ch.arpX * 16 + ch.arpY);
      ch.arpStep = 0;
      ch.baseNote = ch.note;
      break;
    case fx::kPortaUp:
      ch.param = WithMemory(p, ch.portaUpMem);
      ch.effectDelay = 2;
      break;
    case fx::kPortaDown:
      ch.param = WithMemory(p, ch.portaDownMem);
      ch.effectDelay = 2;
      break;
    case fx::kTonePorta:
      if (p > 0) {
        ch.param = p;
        ch.portaSpeed = p;
      } else {
        ch.param = static_cast<std::uint8_t>(ch.portaSpeed);
      }
      if (ch.period != ch.targetPeriod) {
        ch.effectDelay = 2;
      } else {
        ch.effect = fx::kNone;
      }
      break;
    case fx::kVibrato:
    case fx::kFineVibrato:
      ch.vibrato = RateAndDepth(p, ch.vibrato);
      ch.param = ch.vibrato;
      break;
    case fx::kPanbrello:
      ch.panbrello = RateAndDepth(p, ch.panbrello);
      break;
    case fx::kTonePortaSlide: {
      std::uint8_t q = SlideParam(ch, p);
      if ((q & 15) > 0) q = q & 15;
      ch.slideMem = q;
      ch.param = q;
      break;
    }
    case fx::kVibratoSlide:
    case fx::kVolumeSlide: {
      const std::uint8_t q = SetUpSlide(ch, SlideParam(ch, p));
      ch.slideMem = q;
      ch.param = q;
      if (e == fx::kVolumeSlide) ch.effectDelay = 2;
      break;
    }
    case fx::kTremolo:
      if (rules.modulations) ch.tremolo = RateAndDepth(p, ch.tremolo);
      break;
    case fx::kSetPan:
      StorePan(c, PanOf(p));
      break;
    case fx::kSampleOffset:
      voice.offset = static_cast<std::uint16_t>(p * 256);
      voice.flags |= hooks::VF_OFFSET;
      break;
    case fx::kPositionJump:
      PositionJump(p);
      break;
    case fx::kSetVolume: {
      const std::uint8_t volume = std::min<std::uint8_t>(p, kMaxVolume);
      ch.param = volume;
      StoreVolume(c, volume);
      break;
    }
    case fx::kPatternBreak:
      PatternBreak(p);
      break;
    case fx::kExtended:
      ExtendedRowEffect(c, p);
      break;
    case fx::kSpeedTempo:
      if (p > 31) {
        if (rules.tempoFromSecondTick) {
          ps.pendingTempo = p;
        } else {
          SetTempo(p);
        }
        break;
      }
      [[fallthrough]];
    case fx::kSetSpeed:
      if (p != 0 || !rules.speedZeroIgnored) ps.speed = p;
      break;
    case fx::kS3mPortaDown:
      S3mPortamento(c, p, false);
      break;
    case fx::kS3mPortaUp:
      S3mPortamento(c, p, true);
      break;
    case fx::kS3mVolumeSlide:
      S3mVolumeSlide(c, p);
      break;
    case fx::kRetrigSlide:
      if (rules.retrigMemory) {
        if (p != 0) {
          ch.retrigMem = p;
        } else {
          ch.param = ch.retrigMem;
        }
      }
      break;
    case fx::kGlobalVolume:
      if (p <= 64) ps.globalVolume = p;
      break;
    default:  // codes 19 and 20 in a pattern, and unknown codes
      ch.effect = fx::kNone;
      ch.param = 0;
      break;
  }
}

}  // namespace

void ProcessRowEffects() {
  BeginRowPosition();

  const PatternCell* pattern = FetchPlayedPattern();
  for (int c = 0; c < PlayedChannels(); ++c) {
    ChannelState& ch = channelStates[c];
    if (ch.note == kNoteOff) hooks::voiceStates[c].flags |= hooks::VF_CUT;
    const PatternCell cell = PlayedCell(pattern, c);
    const std::uint8_t e = cell.effect;
    const std::uint8_t p = cell.param;
    // The note pass has already carried out this row's offset or set-volume command.
    if (ch.notePassDone) {
      ch.notePassDone = 0;
      if (rules.sharedEffectMemory && e != fx::kNone && p != 0) ShareEffectMemory(ch, e, p);
      continue;
    }
    if (ch.effect != fx::kRetrigSlide) ch.retrigCount = 0;
    ch.effectDelay = 0;
    ch.effect = e;
    ch.param = p;
    if (cell.volume != kNoVolume && e != fx::kSetVolume) {
      StoreVolume(c, std::min<std::int32_t>(cell.volume, kMaxVolume));
    }
    if (e != fx::kNone) RowEffect(c, e, p);
    if (rules.sharedEffectMemory && e != fx::kNone && p != 0) ShareEffectMemory(ch, e, p);
    if (ch.effect == fx::kRetrigSlide) ch.retrigCount = 0;
  }
  SettleNextRow();
}

}  // namespace player
