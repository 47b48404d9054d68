#include "pc/ems.h"

namespace pc {

void ResetEms(std::uint32_t) {}

}  // namespace pc
