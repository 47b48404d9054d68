#include "player/engine/itchannel.h"

namespace player {

ItChannel itChannels[kMaxChannels];

void ResetItChannels() {
  for (ItChannel& channel : itChannels) channel = ItChannel{kNoEffect, 0, 0};
}

}  // namespace player
