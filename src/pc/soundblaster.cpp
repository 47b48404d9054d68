#include "pc/soundblaster.h"

namespace pc {

void ResetSoundBlaster(const BlasterCard&) {}

}  // namespace pc
