#include "memory/ems.h"

// Placeholder operations until the EMS services land.
namespace memory {

std::uint8_t emsStatus = 0;

std::uint16_t EmsAllocate(std::uint16_t) { return 0; }
std::uint16_t EmsReallocate(std::uint16_t, std::uint16_t pages) { return pages; }
void EmsMap(std::uint16_t, std::uint16_t, std::uint8_t) {}
std::uint16_t EmsPageFrame() { return 0xE000; }
void EmsFree(std::uint16_t) {}
void EmsSaveMap(std::uint16_t) {}
void EmsRestoreMap(std::uint16_t) {}

}  // namespace memory
