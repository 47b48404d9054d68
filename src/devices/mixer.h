// The software mixer of the Sound Blaster path and its sample store in expanded memory.
#pragma once
#include <cstdint>
#include "pc/runtime.h"

namespace devices {

extern std::uint16_t emsHandle;

void AllocateMixer();
void FreeMixer();
void StoreSampleEms(pc::rt::File& file, std::uint32_t& cursor, int instrument, std::uint8_t sign);
void FillHalf();

}  // namespace devices
