// The two 8237 DMA controllers: channels 0-3 move bytes, 4-7 words.
#pragma once
#include <cstdint>

namespace pc {

// Power-on: all channels masked; ports registered.
void ResetDma();

}  // namespace pc
