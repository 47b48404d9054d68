// The IT row pass: notes, instruments, the volume column and the first-tick work of the
// commands, with the memories their parameters of 0 recall.
#include <algorithm>

#include "player/engine/channelops.h"
#include "player/engine/control.h"
#include "player/engine/itchannel.h"
#include "player/engine/itcommands.h"
#include "player/engine/itnotes.h"
#include "player/engine/position.h"
#include "player/engine/state.h"
#include "player/engine/xmpitch.h"
#include "player/rules.h"

namespace player {
namespace {

constexpr int kSlowestTempo = 32;

void Remember(std::uint8_t param, std::uint8_t& memory) {
  if (param != 0) memory = param;
}

std::int16_t Volume(int volume) { return static_cast<std::int16_t>(std::clamp(volume, 0, 64)); }

void SlidePeriod(ItChannel& channel, int by) {
  // Higher periods sound lower on both tables.
  channel.period = std::clamp(channel.period + by, kXmMinPeriod, kXmMaxPeriod);
  channel.outPeriod = channel.period;
}

// The fine forms of D (DxF up, DFx down) on the first tick; the others wait.
void VolumeSlideFirstTick(std::int16_t& volume, std::uint8_t p) {
  const int x = p >> 4, y = p & 15;
  if (y == 15 && x != 0) volume = Volume(volume + x);
  else if (x == 15 && y != 0) volume = Volume(volume - y);
}

// H and U share their memories: the speed, and the depth in U's finer steps.
void TakeVibrato(ItChannel& channel, std::uint8_t p, int stepsPerDepth) {
  if ((p >> 4) != 0) channel.vibratoSpeed = p >> 4;
  if ((p & 15) != 0) channel.vibratoDepth = static_cast<std::uint8_t>((p & 15) * stepsPerDepth);
}

void Special(int c, std::uint8_t param) {
  ItChannel& channel = itChannels[c];
  const std::uint8_t y = param & 15;
  switch (param >> 4) {
    case it::kVibratoWave: channel.vibratoWave = y & 3; break;
    case it::kTremoloWave: channel.tremoloWave = y & 3; break;
    case it::kPanbrelloWave: channel.panbrelloWave = y & 3; break;
    case it::kPan:
      channel.pan = static_cast<std::uint8_t>(y * 64 / 15);
      channel.surround = false;
      break;
    case it::kHighOffset: channel.highOffset = y; break;
    case it::kNoteActions:
      // S70 cut, S71 off, S72 fade the channel's notes in the background; S73..S76 give
      // the playing note its new note action: cut, continue, off, fade.
      if (y <= 2) ItPastNotes(c, y == 0 ? kNoteActionCut : y == 1 ? kNoteActionOff : kNoteActionFade);
      if (y >= 3 && y <= 6) channel.noteAction = static_cast<std::uint8_t>(y - 3);
      // S77/S78 pause and resume the volume envelope, S79/S7A the pan's, S7B/S7C the
      // pitch or filter one's.
      if (y >= 7 && y <= 12) {
        const auto bit = static_cast<std::uint8_t>(1 << ((y - 7) / 2));
        if ((y - 7) % 2 == 0) {
          channel.envelopesRunning = static_cast<std::uint8_t>(channel.envelopesRunning & ~bit);
        } else {
          channel.envelopesRunning |= bit;
        }
      }
      break;
    case it::kActiveMacro: channel.activeMacro = y; break;
    case it::kPatternLoop: PatternLoop(c, y); break;
    case it::kRowDelay:
      if (!rules.firstPatternDelayWins || playerState.patternDelay == 0) playerState.patternDelay = y;
      break;
    default: break;  // the note cut and delay act on later ticks
  }
}

// Zxx: the macro of Z00..Z7F the channel's SFx chose, or Z80..ZFF's own, sets the
// channel's cutoff or resonance (a macro of the parameter takes Z00..Z7F's).
void Macro(ItChannel& channel, std::uint8_t p) {
  const ItMacro& m = p < 0x80 ? song.it.parameterMacros[channel.activeMacro & 15] : song.it.fixedMacros[p & 0x7F];
  const std::uint8_t value = m.value == kMacroParameter ? p : m.value;
  if (value >= 0x80) return;
  if (m.action == kMacroCutoff) channel.cutoff = value;
  if (m.action == kMacroResonance) channel.resonance = value;
}

void CommandFirstTick(int c) {
  ItChannel& channel = itChannels[c];
  PlayerState& ps = playerState;
  const std::uint8_t p = channel.param;
  const bool sharedG = (song.it.flags & kItCompatibleGxx) == 0;
  switch (channel.command) {
    case it::kSetSpeed:
      if (p != 0 || !rules.speedZeroIgnored) ps.speed = p;
      break;
    case it::kPositionJump: PositionJump(p); break;
    case it::kPatternBreak: PatternBreakTo(p); break;
    case it::kVolumeSlide:
    case it::kVibratoSlide:
    case it::kTonePortaSlide:
      Remember(p, channel.slideMem);
      VolumeSlideFirstTick(channel.volume, channel.slideMem);
      break;
    case it::kPortaDown:
    case it::kPortaUp: {
      Remember(p, channel.pitchMem);
      const int sign = channel.command == it::kPortaDown ? 1 : -1;
      const std::uint8_t m = channel.pitchMem;
      if ((m >> 4) == 0xF) SlidePeriod(channel, sign * 4 * (m & 15));  // fine
      if ((m >> 4) == 0xE) SlidePeriod(channel, sign * (m & 15));      // extra fine
      break;
    }
    case it::kTonePorta: Remember(p, sharedG ? channel.pitchMem : channel.portaMem); break;
    case it::kVibrato: TakeVibrato(channel, p, 4); break;
    case it::kFineVibrato: TakeVibrato(channel, p, 1); break;
    case it::kPanbrello:
      if ((p >> 4) != 0) channel.panbrelloSpeed = p >> 4;
      if ((p & 15) != 0) channel.panbrelloDepth = p & 15;
      break;
    case it::kTremolo:
      if ((p >> 4) != 0) channel.tremoloSpeed = p >> 4;
      if ((p & 15) != 0) channel.tremoloDepth = p & 15;
      break;
    case it::kTremor: Remember(p, channel.tremorMem); break;
    case it::kArpeggio: Remember(p, channel.arpeggioMem); break;
    case it::kChannelVolume:
      if (p <= 64) channel.channelVolume = p;
      break;
    case it::kChannelSlide: {
      Remember(p, channel.channelSlideMem);
      std::int16_t v = channel.channelVolume;
      VolumeSlideFirstTick(v, channel.channelSlideMem);
      channel.channelVolume = static_cast<std::uint8_t>(v);
      break;
    }
    case it::kSampleOffset: Remember(p, channel.offsetMem); break;
    case it::kPanSlide: {
      Remember(p, channel.panSlideMem);
      const int x = channel.panSlideMem >> 4, y = channel.panSlideMem & 15;
      // PxF fine left, PFx fine right.
      if (y == 15 && x != 0) channel.pan = static_cast<std::uint8_t>(std::max(channel.pan - x, 0));
      else if (x == 15 && y != 0) channel.pan = static_cast<std::uint8_t>(std::min(channel.pan + y, 64));
      break;
    }
    case it::kRetrigger: Remember(p, channel.retrigMem); break;
    case it::kSpecial: Special(c, p); break;
    case it::kMacro: Macro(channel, p); break;
    case it::kTempo:
      Remember(p, channel.tempoMem);
      if (p >= kSlowestTempo) SetTempo(p);
      break;
    case it::kGlobalVolume:
      if (p <= 128) itGlobalVolume = p;
      break;
    case it::kGlobalSlide: {
      Remember(p, channel.globalSlideMem);
      std::int16_t v = itGlobalVolume;
      const int x = channel.globalSlideMem >> 4, y = channel.globalSlideMem & 15;
      if (y == 15 && x != 0) v = static_cast<std::int16_t>(std::min(v + x, 128));
      else if (x == 15 && y != 0) v = static_cast<std::int16_t>(std::max(v - y, 0));
      itGlobalVolume = static_cast<std::uint8_t>(v);
      break;
    }
    case it::kSetPan:
      channel.pan = static_cast<std::uint8_t>((p * 64 + 127) / 255);
      channel.surround = false;
      break;
    default: break;
  }
}

bool Delayed(const ItChannel& channel) {
  return channel.command == it::kSpecial && (channel.param >> 4) == it::kNoteDelay;
}

}  // namespace

void ItRowPass() {
  BeginRowPosition();
  const PatternCell* pattern = FetchPlayedPattern();
  for (int c = 0; c < PlayedChannels(); ++c) {
    ItChannel& channel = itChannels[c];
    channel.cell = PlayedCell(pattern, c);
    channel.command = channel.cell.effect;
    channel.param = channel.cell.param;
    if (!Delayed(channel) && c < VoicedChannels()) ItPlayCell(c);
    CommandFirstTick(c);
    channel.outPeriod = channel.period;
    channel.outVolume = channel.volume;
  }
  SettleNextRow();
}

}  // namespace player
