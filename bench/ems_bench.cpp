// The EMS manager's map call as the mixer makes it: one INT 67h function 44h that changes
// which page a window of the frame shows, the pages full of sample bytes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>

#include "memory/ems.h"
#include "pc/machine.h"
#include "pc/memory.h"

namespace {

constexpr std::uint16_t kPages = 8;

// A handle of kPages pages, each filled with its own bytes through the frame.
std::uint16_t SetUpPages() {
  pc::MachineConfig config;
  pc::PowerOn(config, nullptr);
  const std::uint16_t handle = memory::EmsAllocate(kPages);
  for (std::uint16_t p = 0; p < kPages; ++p) {
    memory::EmsMap(handle, p, 0);
    std::uint8_t* window = pc::PhysPtr(std::uint32_t{memory::EmsPageFrame()} << 4);
    for (std::uint32_t i = 0; i < 16384; ++i) window[i] = static_cast<std::uint8_t>(i * 7 + p + 1);
  }
  return handle;
}

// Window 0 shows the next page at each call, and one byte of it is read.
void BM_EmsMap(benchmark::State& state) {
  const std::uint16_t handle = SetUpPages();
  const std::uint8_t* frame = pc::PhysPtr(std::uint32_t{memory::EmsPageFrame()} << 4);
  std::uint16_t page = 0;
  for (auto _ : state) {
    page = static_cast<std::uint16_t>((page + 1) % kPages);
    memory::EmsMap(handle, page, 0);
    frame = pc::PhysPtr(std::uint32_t{memory::EmsPageFrame()} << 4);
    benchmark::DoNotOptimize(frame[page * 100]);
  }
}
BENCHMARK(BM_EmsMap);

// A fill's worth of mapping: the map saved, four voices each showing their own two pages
// in the windows, the map restored.
void BM_EmsMixerFillMaps(benchmark::State& state) {
  const std::uint16_t handle = SetUpPages();
  memory::EmsMap(handle, 0, 0);
  for (auto _ : state) {
    memory::EmsSaveMap(handle);
    for (std::uint16_t voice = 0; voice < 4; ++voice) {
      for (std::uint8_t p = 0; p < 2; ++p) {
        memory::EmsMap(handle, static_cast<std::uint16_t>(voice * 2 + p), p);
      }
    }
    memory::EmsRestoreMap(handle);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_EmsMixerFillMaps);

}  // namespace
