// The IT loader: any bytes that begin with "IMPM" load or fail cleanly, with
// their samples decoded into the UltraSound's memory.
#include <cstring>
#include <vector>

#include "devices/detect.h"
#include "fuzz_support.h"
#include "player/engine/control.h"
#include "player/load/module.h"

namespace {

void LoadOnTheUltraSound() {
  player::PlayerUnitInit();
  devices::ConfigureDevice(devices::DetectDevice(0));
  player::PlayerInit();
  player::LoadModule("tunedata.mod");
  player::FreeSong();
  player::PlayerShutdown();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static constexpr char kId[] = "IMPM";
  std::vector<std::uint8_t> file(data, data + size);
  if (file.size() < 48) file.resize(48, 0);
  std::memcpy(file.data(), kId, 4);
  fuzz::WriteScratchFile("tunedata.mod", file.data(), file.size());
  fuzz::RunOnMachine(LoadOnTheUltraSound, {{"ULTRASND", "240,3,3,11,5"}});
  return 0;
}
