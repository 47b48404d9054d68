// The intro with the project's own data files: a frame of the lens scene, and the whole
// intro run headless on a Sound Blaster 16 as fast as the machine goes.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <string>

#include "intro/display.h"
#include "intro/globals.h"
#include "intro/intro.h"
#include "intro/lens.h"
#include "intro/pcx.h"
#include "intro/tables.h"
#include "pc/heap.h"
#include "pc/keyboard.h"
#include "pc/time.h"
#include "program.h"

namespace {

const std::string kData = ZQ_DATA_DIR;

// What the lens scene does per frame: the picture decoded into the work buffer, the lens
// drawn over it at the next point of its path, the buffer shown.
void BM_LensFrame(benchmark::State& state) {
  bool ok = false;
  bench::RunAsProgram(bench::MachineWith(kData, ""), nullptr, [&] {
    intro::WorkBuffer = static_cast<std::uint8_t*>(pc::GetMem(intro::kWorkBufferBytes));
    intro::PictureData = static_cast<std::uint8_t*>(pc::GetMem(intro::kFrameBytes));
    std::memset(intro::WorkBuffer, 0, intro::kWorkBufferBytes);
    intro::Precalculate();
    intro::ReadPicture();
    ok = true;
    int a = 0;
    for (auto _ : state) {
      intro::DecodePcx(false, intro::PictureData, intro::WorkBuffer, &intro::SavedPalette[0][0]);
      intro::LensApply(intro::SineTable[(2 * a) & 255] + 125, intro::SineTable[a & 127] + 70);
      intro::ShowBuffer(intro::WorkBuffer);
      a = (a + 1) & 127;
      benchmark::ClobberMemory();
    }
  });
  if (!ok) state.SkipWithError(("cannot read zq1.pcx in " + kData).c_str());
}
BENCHMARK(BM_LensFrame);

// The whole intro headless: start-up, the six scenes paced by the song, a key on the greets
// screen at 45 s, the fade and the clean-up. No host, so nothing is recorded. Reports the
// emulated run's length and the wall time as a share of it (the power-on included).
void BM_IntroHeadless(benchmark::State& state) {
  int code = -1;
  pc::Nanos emulated = 0;
  double wallSeconds = 0;
  for (auto _ : state) {
    pc::MachineConfig config = bench::MachineWith(kData, "A220 I7 D1 H5 T6");
    config.powerOffAt = 300 * pc::kSecond;
    const auto begin = std::chrono::steady_clock::now();
    code = bench::RunAsProgram(config, nullptr, [] {
      pc::ScheduleKeyEvent(45 * pc::kSecond, pc::kScanSpace);
      pc::ScheduleKeyEvent(45 * pc::kSecond + 50 * pc::kMillisecond, static_cast<std::uint8_t>(pc::kScanSpace | pc::kBreak));
      intro::IntroMain();
    });
    wallSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    emulated = pc::Now();
  }
  if (code != 0) state.SkipWithError(("the intro ended with code " + std::to_string(code)).c_str());
  const double emulatedSeconds = static_cast<double>(emulated) / pc::kSecond;
  state.counters["emulated_s"] = emulatedSeconds;
  // The run's wall time as a share of its emulated length, in percent.
  state.counters["wall_pct"] = 100.0 * wallSeconds / (static_cast<double>(state.iterations()) * emulatedSeconds);
}
BENCHMARK(BM_IntroHeadless)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
