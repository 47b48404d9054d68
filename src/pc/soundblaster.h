// A Sound Blaster family card: DSP ports, DMA transfers and its interrupt line.
#pragma once
#include "pc/machine.h"

namespace pc {

void ResetSoundBlaster(const BlasterCard& card);

}  // namespace pc
