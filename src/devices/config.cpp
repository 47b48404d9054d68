/*
 * Holds settings shared by detection and output code; ConfigureDevice must precede AllocateMixer.
 */
#include "devices/config.h"

namespace devices {

DeviceConfig deviceConfig;
std::uint16_t dmaSlotBytes = 0;

}  // namespace devices
