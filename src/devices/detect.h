// Choosing the sound device from the environment and bringing it into a known state.
#pragma once
#include <cstdint>
#include <string_view>

#include "devices/config.h"

namespace devices {

// Mode 0: UltraSound from ULTRASND, else Sound Blaster from BLASTER; 1: UltraSound from
// ULTRASND, else by probing its ports; 2-5: Sound Blaster only. Returns deviceId.
std::int16_t DetectDevice(std::int16_t mode);
// Port named by ULTRASND (0 when none); fills irq from the fourth field while irq is 0.
std::uint16_t ParseUltraSnd();
// Device id named by BLASTER (-1 when none); stores port, irq and dma as it goes.
std::int16_t ParseBlaster();
// A device named by the caller (a player's own choice of card) instead of found in the
// environment: what DetectDevice records of the device it finds.
struct DeviceChoice {
  std::int16_t deviceId = DevNone;  // or DevUltraSound, DevSb .. DevSb16
  std::uint16_t port = 0;
  std::uint16_t irq = 0;  // 0 for an UltraSound paced by the system timer
  std::uint16_t dma = 0;  // the Sound Blaster 16's 16-bit channel; none for the UltraSound
};
// Records `choice` in DeviceConfig as DetectDevice records a device it finds. Returns its id.
std::int16_t ChooseDevice(const DeviceChoice& choice);
// Sets the output path, the mixing-rate limit and the DMA slot size, resets the card and
// installs the output path's procedures for the player.
void ConfigureDevice(std::int16_t id);
// Installs the procedures of the configured output path (none without one) and the
// device's interrupt line into the player's output hooks.
void InstallOutputPath();

// The decimal value of a field as the run-time's string-to-integer conversion reads it:
// leading blanks skipped, then digits only; anything else (or nothing) gives 0.
std::uint32_t DecimalValue(std::string_view text);

}  // namespace devices
