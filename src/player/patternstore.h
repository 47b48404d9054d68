// The heap backend of the pattern store: every pattern in a heap block of its own.
#pragma once

#include "hooks/patternstore.h"

namespace player {

// Fills the pattern store's table with the heap backend and forgets its blocks.
void InstallHeapStore();

}  // namespace player
