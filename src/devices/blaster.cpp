#include "devices/blaster.h"

// Placeholder operations until the Sound Blaster driver lands.
namespace devices {

void DspWrite(std::uint8_t) {}
void DspReset() {}
void StartBlaster() {}
void StopBlaster() {}

}  // namespace devices
