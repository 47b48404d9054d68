#include "pc/dma.h"

namespace pc {

void ResetDma() {}

}  // namespace pc
