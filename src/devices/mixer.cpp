#include "devices/mixer.h"

// Placeholder operations until the software mixer lands.
namespace devices {

std::uint16_t emsHandle = 0;

void AllocateMixer() {}
void FreeMixer() {}
void StoreSampleEms(pc::rt::File&, std::uint32_t&, int, std::uint8_t) {}
void FillHalf() {}

}  // namespace devices
