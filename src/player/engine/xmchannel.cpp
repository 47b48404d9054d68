/*
 * Stores the XM channels' playback state and resets it for a song start.
 */
#include "player/engine/xmchannel.h"

namespace player {

XmChannel xmChannels[kMaxChannels];

void ResetXmChannels() {
  for (int c = 0; c < kMaxChannels; ++c) {
    XmChannel& x = xmChannels[c];
    // Zeroes every field, so the assignments below must come after it.
    x = XmChannel{};
    x.cell = PatternCell{kNoNote, 0, kNoVolume, kNoEffect, 0};
    x.pan = 128;
    x.fade = kFullFade;
    x.effect = kNoEffect;
  }
}

}  // namespace player
