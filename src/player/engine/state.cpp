/*
 * Defines the engine's shared song and channel records, zeroed at program start.
 */
#include "player/engine/state.h"

namespace player {

PlayerState playerState;
ChannelState channelStates[kMaxChannels];

}  // namespace player
