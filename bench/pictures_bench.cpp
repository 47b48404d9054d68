// The per-frame work of the picture scenes: decoding the picture, a fire frame, the lens,
// and turning a presented frame into pixels.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "intro/fire.h"
#include "intro/globals.h"
#include "intro/lens.h"
#include "intro/pcx.h"
#include "intro/tables.h"
#include "pc/heap.h"
#include "pc/machine.h"
#include "pc/memory.h"
#include "pc/vga.h"

namespace {

// A run-length encoded 320x200 picture of diagonal bands: runs of five, values above BFh
// written as runs of one, as an encoder does.
std::vector<std::uint8_t> BandPicture() {
  // A PCX file opens with a 128-byte header, left zero here.
  std::vector<std::uint8_t> file(128, 0);
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; x += 5) {
      // The sum is cut to a byte: the last band of the last line is 63 + 199 = 262, stored as 6.
      const auto v = static_cast<std::uint8_t>(x / 5 + y);
      // The top two bits mark a run and the low six hold its length, 5. Each value follows a count
      // byte, so values from C0h up are not mistaken for counts. A line takes 64 runs, or 128
      // bytes.
      file.push_back(0xC5);
      file.push_back(v);
    }
  }
  // 0Ch marks the 256-colour palette, whose 768 bytes end the file.
  file.push_back(0x0C);
  for (int i = 0; i < 768; ++i) file.push_back(static_cast<std::uint8_t>(i));
  return file;
}

// Power-on comes first because GetMem takes the buffers from the machine it sets up.
void PowerOnWithBuffers() {
  pc::PowerOn(pc::MachineConfig{}, nullptr);
  intro::WorkBuffer = static_cast<std::uint8_t*>(pc::GetMem(intro::kWorkBufferBytes));
  intro::PictureData = static_cast<std::uint8_t*>(pc::GetMem(intro::kFrameBytes));
  std::memset(intro::WorkBuffer, 0, intro::kWorkBufferBytes);
}

void BM_DecodePcx(benchmark::State& state) {
  PowerOnWithBuffers();
  const std::vector<std::uint8_t> file = BandPicture();
  // The file is 128 + 25600 + 1 + 768 = 26497 bytes, which must fit in the kFrameBytes allocated
  // for it.
  std::memcpy(intro::PictureData, file.data(), file.size());
  for (auto _ : state) {
    intro::DecodePcx(false, intro::PictureData, intro::WorkBuffer, &intro::SavedPalette[0][0]);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_DecodePcx);

void BM_FireFrame(benchmark::State& state) {
  PowerOnWithBuffers();
  intro::fireSeed = 0;
  for (auto _ : state) {
    intro::FireSeed(0, 320, 200);
    intro::FireStep(0, 320, 150, 200);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_FireFrame);

void BM_LensApply(benchmark::State& state) {
  PowerOnWithBuffers();
  // Done before the loop so its cost stays out of the lens timing; BM_Precalculate measures it
  // alone.
  intro::Precalculate();
  int a = 0;
  for (auto _ : state) {
    // The first index moves two entries per frame, the second one: a = 100 reads entries 200 and
    // 100. The path repeats after 128 frames.
    intro::LensApply(intro::SineTable[(2 * a) & 255] + 125, intro::SineTable[a & 127] + 70);
    a = (a + 1) & 127;
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_LensApply);

void BM_Precalculate(benchmark::State& state) {
  PowerOnWithBuffers();
  for (auto _ : state) intro::Precalculate();
}
BENCHMARK(BM_Precalculate)->Unit(benchmark::kMillisecond);

void BM_RenderFrame(benchmark::State& state) {
  const bool graphics = state.range(0) != 0;
  std::vector<std::uint8_t> memory(64000), dac(768);
  for (std::size_t i = 0; i < memory.size(); ++i) memory[i] = static_cast<std::uint8_t>(i * 7);
  // Keeps each component within the six bits of a VGA DAC entry.
  for (std::size_t i = 0; i < dac.size(); ++i) dac[i] = static_cast<std::uint8_t>(i & 63);
  pc::FrameView view;
  view.mode = graphics ? pc::kModeGraphics : pc::kModeText;
  view.memory = memory.data();
  view.dac = dac.data();
  // Declared outside the loop, so the vector's storage can carry over from frame to frame.
  std::vector<std::uint32_t> pixels;
  int w = 0, h = 0;
  for (auto _ : state) {
    pc::RenderFrame(view, pixels, w, h);
    benchmark::DoNotOptimize(pixels.data());
  }
}
BENCHMARK(BM_RenderFrame)->Arg(1)->Arg(0);

}  // namespace
