// The chosen sound device, its resources and its output path.
#pragma once
#include <cstdint>

namespace devices {

constexpr std::int16_t DevNone = -1;
constexpr std::int16_t DevUltraSound = 1;
constexpr std::int16_t DevSb = 2;
constexpr std::int16_t DevSbHighSpeed = 3;
constexpr std::int16_t DevSb4 = 4;
constexpr std::int16_t DevSb16 = 5;

constexpr std::int16_t OutputUltraSound = 1;
constexpr std::int16_t OutputMixer = 11;

struct DeviceConfig {
  std::int16_t deviceId = DevNone;
  std::int16_t outputKind = -1;
  std::uint16_t port = 0;
  std::uint16_t irq = 0;
  std::uint16_t dma = 0;
  std::uint16_t maxMixRate = 22222;
  std::uint16_t mixRate = 22222;
};

extern DeviceConfig deviceConfig;
extern std::uint16_t dmaSlotBytes;  // 2 for 8-bit output, 4 for 16-bit; 0 until configured

}  // namespace devices
