// Choosing the sound device from the environment and bringing it into a known state.
#pragma once
#include <cstdint>
#include <string_view>

namespace devices {

// Mode 0: UltraSound from ULTRASND, else Sound Blaster from BLASTER; 1: UltraSound from
// ULTRASND, else by probing its ports; 2-5: Sound Blaster only. Returns deviceId.
std::int16_t DetectDevice(std::int16_t mode);
// Port named by ULTRASND (0 when none); fills irq from the fourth field while irq is 0.
std::uint16_t ParseUltraSnd();
// Device id named by BLASTER (-1 when none); stores port, irq and dma as it goes.
std::int16_t ParseBlaster();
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
