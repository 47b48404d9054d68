/*
 * Puts the configuration and the DMA slot back to their defaults, then has each driver clear its
 * own variables.
 */
#include "devices/reset.h"

#include "devices/config.h"
#include "devices/dmacontroller.h"
#include "devices/gusmemory.h"
#include "devices/mixer.h"
#include "devices/ultrasound.h"

namespace devices {

void ResetDevices() {
  deviceConfig = DeviceConfig{};
  dmaSlotBytes = 0;
  dmaPage = 0;
  dmaOffset = 0;
  ResetMixer();
  ResetUltraSoundDriver();
  ResetGusMemory();
}

}  // namespace devices
