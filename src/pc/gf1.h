// The Gravis UltraSound's GF1 synthesizer: registers, 1 MB of DRAM, 32 voices, timers.
#pragma once
#include "pc/machine.h"

namespace pc {

void ResetUltraSoundCard(const UltraSoundCard& card);

}  // namespace pc
