#include "devices/gusmemory.h"

// Placeholder operations until the UltraSound sample memory lands.
namespace devices {

void DramPoke(std::uint32_t, std::uint8_t) {}
std::uint8_t DramPeek(std::uint32_t) { return 0; }
void DramUpload(const std::uint8_t*, std::uint32_t, std::uint16_t, std::uint8_t) {}
void StoreSampleGus(pc::rt::File&, std::uint32_t&, int, std::uint8_t) {}

}  // namespace devices
