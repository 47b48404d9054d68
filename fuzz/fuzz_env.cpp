// The BLASTER and ULTRASND parses: the input is "BLASTER value\nULTRASND value".
#include <string>

#include "devices/config.h"
#include "devices/detect.h"
#include "fuzz_support.h"

namespace {

void Detect() {
  for (std::int16_t mode = -1; mode <= 6; ++mode) {
    devices::deviceConfig = devices::DeviceConfig{};
    devices::DetectDevice(mode);
    // Whatever the variables say, a chosen line and channel exist on the machine.
    if (devices::deviceConfig.irq > 15 || devices::deviceConfig.dma > 7) __builtin_trap();
  }
  devices::deviceConfig = devices::DeviceConfig{};
  devices::ParseBlaster();
  devices::ParseUltraSnd();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  std::size_t split = text.find('\n');
  std::string blaster = text.substr(0, split);
  std::string ultrasnd = split == std::string::npos ? std::string() : text.substr(split + 1);
  fuzz::RunOnMachine(Detect, {{"BLASTER", blaster}, {"ULTRASND", ultrasnd}});
  return 0;
}
