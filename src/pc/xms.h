// The XMS driver, reached through INT 2Fh (4300h, 4310h) and its far entry point.
#pragma once
#include <cstdint>

namespace pc {

void ResetXms(std::uint32_t kilobytes);

}  // namespace pc
