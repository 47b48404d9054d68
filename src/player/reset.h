// The player's records as they are when the program starts: position and channels, the
// song, the control operations' bookkeeping (tests and benchmarks run the program more
// than once in a process).
#pragma once

namespace player {

void ResetPlayer();

}  // namespace player
