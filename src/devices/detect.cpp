#include "devices/detect.h"

#include <string>

#include "devices/blaster.h"
#include "devices/config.h"
#include "devices/ultrasound.h"
#include "hooks/output.h"
#include "pc/dos.h"

namespace devices {
namespace {

constexpr std::uint16_t kNoProbedCard = 0x200;
constexpr std::uint16_t kHighestInterruptLine = 15;
constexpr std::uint32_t kLastDmaChannel = 7;

// The card ports 210h..260h (and 270h for the UltraSound) from their decimal spelling.
std::uint16_t MapPort(std::uint32_t n, std::uint32_t highest) {
  if (n < 210 || n > highest || n % 10 != 0) return 0;
  return static_cast<std::uint16_t>(0x200 + ((n - 200) / 10) * 0x10);
}

// A BLASTER field starts right after the first upper-case occurrence of its letter, or at
// the value's first character when the letter does not occur.
std::string_view BlasterField(std::string_view s, char letter) {
  const std::size_t at = s.find(letter);
  return at == std::string_view::npos ? s : s.substr(at + 1);
}

// The field's first character as a decimal digit, 0 when it is none.
std::uint32_t OneDigit(std::string_view field) { return DecimalValue(field.substr(0, 1)); }

// The field's leading run of digits: a two-digit interrupt line (10, 11, 12, 15) is read
// whole rather than as its first digit, which would name the keyboard's line 1.
std::uint32_t LeadingNumber(std::string_view field) {
  std::size_t n = 0;
  while (n < field.size() && field[n] >= '0' && field[n] <= '9') ++n;
  return DecimalValue(field.substr(0, n));
}

// A variable's value as the detection reads it: at most 255 characters.
std::string Variable(std::string_view name) {
  std::string value = pc::dos::GetEnv(name);
  if (value.size() > 255) value.resize(255);
  return value;
}

}  // namespace

std::uint32_t DecimalValue(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  if (i == text.size()) return 0;
  std::uint32_t value = 0;
  for (; i < text.size(); ++i) {
    const char ch = text[i];
    if (ch < '0' || ch > '9') return 0;
    value = value * 10 + static_cast<std::uint32_t>(ch - '0');
    if (value > 0xFFFF) return 0;  // beyond a 16-bit integer: a conversion error
  }
  return value;
}

std::uint16_t ParseUltraSnd() {
  std::string s = Variable("ULTRASND");
  const std::uint16_t port = MapPort(DecimalValue(std::string_view(s).substr(0, 3)), 270);
  if (port == 0) return 0;
  for (int i = 0; i < 3; ++i) {
    const std::size_t comma = s.find(',');
    if (comma != std::string::npos) s.erase(0, comma + 1);
  }
  if (deviceConfig.irq == 0) {
    const std::size_t comma = s.find(',');
    // Without a fifth field the line counts as empty. A number above 15 names no line:
    // it is treated like an empty field, so the system timer paces the card.
    std::uint32_t irq = comma == std::string::npos ? 0 : DecimalValue(std::string_view(s).substr(0, comma));
    if (irq > kHighestInterruptLine) irq = 0;
    deviceConfig.irq = static_cast<std::uint16_t>(irq);
  }
  deviceConfig.port = port;
  return port;
}

std::int16_t ParseBlaster() {
  const std::string value = Variable("BLASTER");
  const std::string_view s(value);
  const std::uint16_t port = MapPort(DecimalValue(BlasterField(s, 'A').substr(0, 3)), 260);
  if (port == 0) return DevNone;
  const std::uint32_t irq = LeadingNumber(BlasterField(s, 'I'));
  if (irq == 0 || irq > kHighestInterruptLine) return DevNone;
  deviceConfig.irq = static_cast<std::uint16_t>(irq);
  const std::uint32_t dma = OneDigit(BlasterField(s, 'D'));
  // 8 and 9 name no DMA channel: refused like a missing one, before anything is stored.
  if (dma == 0 || dma > kLastDmaChannel) return DevNone;
  deviceConfig.dma = static_cast<std::uint16_t>(dma);
  deviceConfig.port = port;
  const std::uint32_t type = OneDigit(BlasterField(s, 'T'));
  deviceConfig.deviceId = DevSb;
  if (type == 1) {
    deviceConfig.deviceId = DevSb;
  } else if (type == 2 || type == 3) {
    deviceConfig.deviceId = DevSbHighSpeed;
  } else if (type == 6) {
    deviceConfig.deviceId = DevSb16;
    const std::uint32_t high = OneDigit(BlasterField(s, 'H'));
    if (high == 0 || high > kLastDmaChannel) {
      deviceConfig.deviceId = DevNone;
      return DevNone;
    }
    deviceConfig.dma = static_cast<std::uint16_t>(high);  // the 16-bit channel replaces the 8-bit one
  }
  return deviceConfig.deviceId;
}

std::int16_t DetectDevice(std::int16_t mode) {
  deviceConfig.deviceId = DevNone;
  if ((mode == 0 || mode == 1) && ParseUltraSnd() != 0) {
    deviceConfig.deviceId = DevUltraSound;
    return DevUltraSound;
  }
  if (mode == 0 || (mode >= 2 && mode <= 5)) {
    const std::int16_t id = ParseBlaster();
    if (id != DevNone) return id;
  }
  if (mode == 1) {
    ProbeUltraSound();
    // A card that answers only at 270h is not taken.
    if (deviceConfig.port > kNoProbedCard && deviceConfig.port <= 0x260) {
      deviceConfig.deviceId = DevUltraSound;
      return DevUltraSound;
    }
  }
  return DevNone;
}

std::int16_t ChooseDevice(const DeviceChoice& choice) {
  deviceConfig.deviceId = choice.deviceId;
  deviceConfig.port = choice.port;
  deviceConfig.irq = choice.irq;
  deviceConfig.dma = choice.dma;
  return choice.deviceId;
}

void ConfigureDevice(std::int16_t id) {
  if (id == DevUltraSound) {
    deviceConfig.outputKind = OutputUltraSound;
    ProbeUltraSound();  // the port is known: this sets up the port map
    ResetUltraSound();
    ResetUltraSound();
  } else if (id >= DevSb && id <= DevSb16) {
    deviceConfig.outputKind = OutputMixer;
    dmaSlotBytes = 2;
    // The table follows the detected device, not the argument.
    switch (deviceConfig.deviceId) {
      case DevSb: deviceConfig.maxMixRate = 22222; break;
      case DevSbHighSpeed:
      case DevSb4: deviceConfig.maxMixRate = 45454; break;
      case DevSb16:
        deviceConfig.maxMixRate = 45454;
        dmaSlotBytes = 4;
        break;
      default: break;
    }
    DspReset();
    DspWrite(0xD1);  // speaker on
    DspWrite(0xD0);  // halt 8-bit DMA output
  }
  InstallOutputPath();
}

void InstallOutputPath() {
  if (deviceConfig.outputKind == OutputUltraSound) {
    hooks::outputPath = UltraSoundOutputPath();
  } else if (deviceConfig.outputKind == OutputMixer) {
    hooks::outputPath = BlasterOutputPath();
  } else {
    hooks::outputPath = hooks::OutputPath{};
  }
  hooks::outputPath.irq = deviceConfig.irq;
}

}  // namespace devices
