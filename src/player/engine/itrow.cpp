// The IT row and tick passes: Impulse Tracker's commands of the song's position and
// timing.
#include <algorithm>

#include "player/engine/channelops.h"
#include "player/engine/control.h"
#include "player/engine/itchannel.h"
#include "player/engine/itcommands.h"
#include "player/engine/position.h"
#include "player/engine/state.h"
#include "player/rules.h"

namespace player {
namespace {

constexpr int kSlowestTempo = 32;
constexpr int kFastestTempo = 255;

void Special(int c, std::uint8_t param) {
  const std::uint8_t y = param & 15;
  switch (param >> 4) {
    case it::kPatternLoop: PatternLoop(c, y); break;
    case it::kRowDelay:
      if (!rules.firstPatternDelayWins || playerState.patternDelay == 0) playerState.patternDelay = y;
      break;
    default: break;
  }
}

void FirstTick(int c) {
  ItChannel& channel = itChannels[c];
  PlayerState& ps = playerState;
  const std::uint8_t p = channel.param;
  switch (channel.command) {
    case it::kSetSpeed:
      if (p != 0 || !rules.speedZeroIgnored) ps.speed = p;
      break;
    case it::kPositionJump: PositionJump(p); break;
    case it::kPatternBreak: PatternBreakTo(p); break;
    case it::kSpecial: Special(c, p); break;
    case it::kTempo:
      if (p != 0) channel.tempoMem = p;
      if (p >= kSlowestTempo) SetTempo(p);
      break;
    default: break;
  }
}

// T0x and T1x: the tempo x slower or faster every tick after the row's first.
void TempoSlide(const ItChannel& channel) {
  const std::uint8_t p = channel.tempoMem;
  if (p >= kSlowestTempo) return;
  const int by = (p >> 4) == 0 ? -(p & 15) : (p >> 4) == 1 ? (p & 15) : 0;
  if (by == 0) return;
  SetTempo(static_cast<std::uint8_t>(std::clamp(playerState.tempo + by, kSlowestTempo, kFastestTempo)));
}

}  // namespace

void ItRowPass() {
  BeginRowPosition();
  const PatternCell* pattern = FetchPlayedPattern();
  for (int c = 0; c < PlayedChannels(); ++c) {
    const PatternCell cell = PlayedCell(pattern, c);
    ItChannel& channel = itChannels[c];
    channel.command = cell.effect;
    channel.param = cell.param;
    FirstTick(c);
  }
  SettleNextRow();
}

void ItTickPass(bool rowStart) {
  if (rowStart) return;
  for (int c = 0; c < PlayedChannels(); ++c) {
    const ItChannel& channel = itChannels[c];
    if (channel.command == it::kTempo) TempoSlide(channel);
  }
}

}  // namespace player
