// The UltraSound driver's upload of sample data into the card's memory through its ports
// (four port accesses a byte, a fresh address for each): 64 KB a round, the card detected
// as a program finds it, no voice sounding (as when a song loads). BM_CopyFloor copies the
// same bytes with memcpy, the floor the upload is measured against.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "devices/config.h"
#include "devices/detect.h"
#include "devices/gusmemory.h"
#include "player/engine/control.h"
#include "program.h"

namespace {

constexpr std::uint16_t kBytes = 0xFFFF;

std::vector<std::uint8_t> Data() {
  std::vector<std::uint8_t> data(kBytes);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 37 + 11);
  return data;
}

void BM_GusUpload(benchmark::State& state) {
  const std::vector<std::uint8_t> data = Data();
  pc::MachineConfig config = bench::MachineWith(".", "");
  config.environment = {{"ULTRASND", "240,3,3,11,5"}};
  config.ultrasound = pc::UltraSoundCardFromEnv("240,3,3,11,5");
  bool found = false;
  bench::RunAsProgram(config, nullptr, [&] {
    player::PlayerUnitInit();
    devices::ConfigureDevice(devices::DetectDevice(0));
    found = devices::deviceConfig.deviceId == devices::DevUltraSound;
    if (!found) return;
    for (auto _ : state) devices::DramUpload(data.data(), 0x10000, kBytes, 0x80);
  });
  if (!found) state.SkipWithError("no UltraSound detected");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kBytes);
}
BENCHMARK(BM_GusUpload)->Unit(benchmark::kMicrosecond);

void BM_CopyFloor(benchmark::State& state) {
  const std::vector<std::uint8_t> data = Data();
  std::vector<std::uint8_t> to(kBytes);
  for (auto _ : state) {
    std::memcpy(to.data(), data.data(), kBytes);
    benchmark::DoNotOptimize(to.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kBytes);
}
BENCHMARK(BM_CopyFloor)->Unit(benchmark::kMicrosecond);

}  // namespace
