#include "pc/xms.h"

namespace pc {

void ResetXms(std::uint32_t) {}

}  // namespace pc
