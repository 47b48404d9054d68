// The row pass: the volume column and the first-tick work of every effect code, which
// also prepares what the per-tick pass does on the following ticks.
#include <algorithm>

#include "player/engine/channelops.h"
#include "player/engine/control.h"
#include "player/engine/effectcodes.h"
#include "player/engine/sequencer.h"
#include "player/engine/state.h"
#include "player/engine/tables.h"

namespace player {
namespace {

// Pan of a set-pan parameter: 00h..7Fh in steps of 8, 80h full right, A4h the middle;
// the other values above 80h are taken in steps of 8 as well, up to full right.
std::uint8_t PanOf(std::uint8_t param) {
  if (param == 0x80) return 15;
  // Needs its own case: 164 / 8 is 20, which the bound below would turn into full right.
  if (param == 0xA4) return 7;
  return static_cast<std::uint8_t>(std::min(param / 8, 15));
}

// Replaces a parameter of 0 by the memory, or remembers a new one.
std::uint8_t WithMemory(std::uint8_t param, std::uint8_t& memory) {
  if (param == 0) return memory;
  memory = param;
  return param;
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

// One loop state serves all channels. With a count of 2, the first arrival sets loopCount to 2 and
// jumps with 1 left, the second jumps with 0 left, and the third ends the loop, so the section
// plays three times.
void PatternLoop(std::uint8_t count) {
  PlayerState& ps = playerState;
  if (count == 0) {
    ps.loopStartRow = ps.row;
    return;
  }
  if (!ps.loopActive) {
    ps.loopCount = count;
    ps.loopActive = 1;
  }
  if (ps.loopCount == 0) {
    ps.loopActive = 0;
    // A later loop command without a new start mark goes back to row 0.
    ps.loopStartRow = 0;
  } else {
    --ps.loopCount;
    ps.nextRow = static_cast<std::uint8_t>(ps.loopStartRow);
    // Stops the sequencer from adding 1 to the row, so the start row itself is played next.
    ps.jumpPending = 1;
  }
}

void ExtendedRowEffect(int c, std::uint8_t param) {
  ChannelState& ch = channelStates[c];
  const std::uint8_t y = param & 15;
  switch (param >> 4) {
    case fx::kFinePortaUp:
      // Acts once per row, since the per-tick pass does nothing for this sub-command: a y of 2
      // takes period 428 to 420.
      StorePeriod(c, std::max<std::int32_t>(ch.period - 4 * y, kMinPeriod));
      break;
    case fx::kFinePortaDown:
      StorePeriod(c, std::min<std::int32_t>(ch.period + 4 * y, kMaxPeriod));
      break;
    case fx::kWaveform:
      ch.waveform = VibratoWaveform(y);
      break;
    case fx::kPatternLoop:
      PatternLoop(y);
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
        // The per-tick pass also runs on the row's first tick and counts this down before acting.
        // A delay of 2 is stored as 3, reaches 0 on the third tick, and so starts the note two
        // ticks late.
        ch.effectDelay = static_cast<std::uint8_t>(y + 1);
      } else {
        // The note pass has already started the note; left active, the effect would restart it in
        // the per-tick pass.
        ch.effect = fx::kNone;
      }
      break;
    case fx::kPatternDelay:
      // Each unit repeats the row's ticks without processing the row again: a y of 2 at speed 6
      // makes the row last 18 ticks. With several such commands on a row, the last channel wins.
      playerState.patternDelay = y;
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
  // F2h lowers the volume by 2 and 2Fh raises it by 2, once. FFh counts as fine down because this
  // test comes first, while F0h and 0Fh fall through to normal slides of 15.
  if (x == 0xF && y != 0) {
    StoreVolume(c, std::max<std::int32_t>(ch.volume - y, 0));
  } else if (y == 0xF && x != 0) {
    StoreVolume(c, std::min<std::int32_t>(ch.volume + x, kMaxVolume));
  } else {
    // Hands a normal slide to the per-tick pass under code 10; the fine forms keep code 21, which
    // that pass ignores.
    ch.effect = fx::kVolumeSlide;
    p = SetUpSlide(ch, p);
  }
  ch.param = p;
  ch.slideMem = p;
  ch.effectDelay = 2;
}

// The caller has already stored e and p as the channel's effect and parameter. A case changes them
// only where the per-tick pass needs something else, and sets effectDelay to 2 where the first
// tick must be left out.
void RowEffect(int c, std::uint8_t e, std::uint8_t p) {
  PlayerState& ps = playerState;
  ChannelState& ch = channelStates[c];
  hooks::VoiceState& voice = hooks::voiceStates[c];
  switch (e) {
    case fx::kArpeggio:
      // A parameter of 0 repeats the last two offsets.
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
      // With the target already reached there is nothing to slide, so the effect is switched off.
      if (ch.period != ch.targetPeriod) {
        ch.effectDelay = 2;
      } else {
        ch.effect = fx::kNone;
      }
      break;
    case fx::kVibrato: {
      // Depth and rate are remembered separately: 03h after 48h gives 43h.
      const std::uint8_t depth = (p & 15) != 0 ? (p & 15) : (ch.vibrato & 15);
      const std::uint8_t rate = (p >> 4) != 0 ? (p >> 4) : (ch.vibrato >> 4);
      ch.vibrato = static_cast<std::uint8_t>(rate << 4 | depth);
      ch.param = ch.vibrato;
      break;
    }
    case fx::kTonePortaSlide: {
      std::uint8_t q = p == 0 ? ch.slideMem : p;
      // A down nibble drops the up nibble, as the per-tick pass reads the direction from the
      // parameter here and not from slideStep.
      if ((q & 15) > 0) q = q & 15;
      ch.slideMem = q;
      ch.param = q;
      break;
    }
    case fx::kVibratoSlide:
    case fx::kVolumeSlide: {
      const std::uint8_t q = SetUpSlide(ch, p == 0 ? ch.slideMem : p);
      ch.slideMem = q;
      ch.param = q;
      // Code 6 keeps a delay of 0 and so slides on the first tick too.
      if (e == fx::kVolumeSlide) ch.effectDelay = 2;
      break;
    }
    case fx::kTremolo:
      break;
    case fx::kSetPan:
      StorePan(c, PanOf(p));
      break;
    // Reached only by cells without note and instrument, since the note pass handles the command
    // for the others. VF_OFFSET moves the voice without a restart request.
    case fx::kSampleOffset:
      voice.offset = static_cast<std::uint16_t>(p * 256);
      voice.flags |= hooks::VF_OFFSET;
      break;
    case fx::kPositionJump:
      if (p < song.songLength) {
        ps.nextOrder = p;
        // A break from an earlier channel keeps its row, and the break below likewise keeps a
        // jump's order: a jump to order 5 and a break to row 12 combine whichever comes first.
        if (!ps.jumpPending) ps.nextRow = 0;
        ps.jumpPending = 1;
      }
      break;
    case fx::kSetVolume: {
      const std::uint8_t volume = std::min<std::uint8_t>(p, kMaxVolume);
      ch.param = volume;
      StoreVolume(c, volume);
      break;
    }
    case fx::kPatternBreak:
      if (!ps.jumpPending) ps.nextOrder = static_cast<std::uint8_t>(ps.order + 1);
      // The parameter is read as decimal digits: 32h means row 32.
      ps.nextRow = static_cast<std::uint8_t>((p >> 4) * 10 + (p & 15));
      ps.jumpPending = 1;
      break;
    case fx::kExtended:
      ExtendedRowEffect(c, p);
      break;
    case fx::kSpeedTempo:
      // A speed of 0 stops the sequencer from counting ticks and advancing rows.
      if (p <= 31) {
        ps.speed = p;
      } else {
        SetTempo(p);
      }
      break;
    case fx::kSetSpeed:
      ps.speed = p;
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
      break;
    case fx::kGlobalVolume:
      // The row's notes were already scaled with the old value by the note pass. Values above 64
      // are ignored.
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
  PlayerState& ps = playerState;
  // Start from staying on this row with no jump, so that only this row's commands can redirect
  // playback. A jumpPending left set would keep the sequencer from advancing the row.
  ps.nextOrder = ps.order;
  ps.nextRow = ps.row;
  ps.jumpPending = 0;
  ps.patternDelay = 0;

  const PatternCell* pattern = FetchPlayedPattern();
  for (int c = 0; c < PlayedChannels(); ++c) {
    ChannelState& ch = channelStates[c];
    // Comes before the notePassDone test so that a note-off still cuts when the rest of the
    // channel's work is skipped.
    if (ch.note == kNoteOff) hooks::voiceStates[c].flags |= hooks::VF_CUT;
    // The note pass has already carried out this row's offset or set-volume command.
    if (ch.notePassDone) {
      ch.notePassDone = 0;
      continue;
    }
    const PatternCell cell = PlayedCell(pattern, c);
    const std::uint8_t e = cell.effect;
    const std::uint8_t p = cell.param;
    if (ch.effect != fx::kRetrigSlide) ch.retrigCount = 0;
    ch.effectDelay = 0;
    ch.effect = e;
    ch.param = p;
    // A set-volume command takes the place of the volume column.
    if (cell.volume != kNoVolume && e != fx::kSetVolume) {
      StoreVolume(c, std::min<std::int32_t>(cell.volume, kMaxVolume));
    }
    if (e != fx::kNone) RowEffect(c, e, p);
    if (ch.effect == fx::kRetrigSlide) ch.retrigCount = 0;
  }
}

}  // namespace player
