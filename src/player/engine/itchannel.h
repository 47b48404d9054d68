// The channels of an Impulse Tracker song: what a channel keeps from row to row besides
// the record every format shares (its pattern loop).
#pragma once
#include <cstdint>

#include "player/song.h"

namespace player {

struct ItChannel {
  std::uint8_t command;   // the row's command (A = 1 .. Z = 26), kNoEffect for none
  std::uint8_t param;
  std::uint8_t tempoMem;  // T's last parameter, which T00 repeats
};

extern ItChannel itChannels[kMaxChannels];

// Every channel at the start of a song: no command, its memories empty.
void ResetItChannels();

}  // namespace player
