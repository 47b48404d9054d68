// The EMS manager on INT 67h: 16 KB pages mapped into the page frame at E000h.
#pragma once
#include <cstdint>

namespace pc {

void ResetEms(std::uint32_t pages);

}  // namespace pc
