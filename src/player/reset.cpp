/*
 * Puts the player's global state back to its defaults, by assigning fresh values or calling the
 * reset functions of other parts.
 */
#include "player/reset.h"

#include "player/engine/control.h"
#include "player/engine/sequencer.h"
#include "player/engine/state.h"
#include "player/engine/xmchannel.h"
#include "player/instruments.h"
#include "player/rules.h"
#include "player/song.h"

namespace player {

void ResetPlayer() {
  playerState = PlayerState{};
  for (ChannelState& channel : channelStates) channel = ChannelState{};
  // Overwrites the loadStatus and loaded that LoadXm sets, so read a load's result before
  // resetting.
  song = Song{};
  ResetMultiInstruments();
  ResetXmChannels();
  ResetPlayerControl();
  tickObserver = nullptr;
  ResetRules();
}

}  // namespace player
