#include "player/engine/state.h"

namespace player {

PlayerState playerState;
ChannelState channelStates[kVoiceCount];
VoiceState voiceStates[kVoiceCount];

}  // namespace player
