#include "devices/config.h"

namespace devices {

DeviceConfig deviceConfig;
std::uint16_t dmaSlotBytes = 0;
std::uint32_t sampleCursor = 0;

}  // namespace devices
