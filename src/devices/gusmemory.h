// The UltraSound's sample memory: byte access, block upload and the sample store.
#pragma once
#include <cstdint>
#include "pc/runtime.h"

namespace devices {

void DramPoke(std::uint32_t address, std::uint8_t value);
std::uint8_t DramPeek(std::uint32_t address);
void DramUpload(const std::uint8_t* source, std::uint32_t address, std::uint16_t count,
                std::uint8_t sign);
void StoreSampleGus(pc::rt::File& file, std::uint32_t& cursor, int instrument, std::uint8_t sign);

}  // namespace devices
