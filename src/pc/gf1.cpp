#include "pc/gf1.h"

namespace pc {

void ResetUltraSoundCard(const UltraSoundCard&) {}

}  // namespace pc
