// The software mixer: one fill of a half (1024 samples) with 4, 8 and 32 voices playing
// looped samples at different pitches, and one second of Sound Blaster output through the
// card, its DMA channel and interrupt.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

#include "devices/blaster.h"
#include "devices/config.h"
#include "devices/mixer.h"
#include "hooks/patternstore.h"
#include "hooks/ticks.h"
#include "hooks/voices.h"
#include "pc/machine.h"
#include "pc/ports.h"
#include "pc/runtime.h"
#include "pc/time.h"
#include "player/engine/control.h"
#include "player/engine/state.h"
#include "player/load/loaders.h"
#include "player/song.h"

namespace {

// Adds up the frame counts of the blocks and drops the samples, so taking the output costs the
// timed loop next to nothing.
class CountingHost : public pc::Host {
 public:
  std::size_t frames = 0;
  void OnAudio(const pc::AudioBlock& block) override { frames += block.frames; }
};

// A machine with the mixer allocated and `voices` voices playing one looped sample.
void SetUpMixer(int voices, pc::Host* host, bool withCard) {
  static const std::filesystem::path dir = std::filesystem::temp_directory_path() / "zq-mixer-bench";
  std::filesystem::create_directories(dir);
  {
    // The inner scope closes the stream, which flushes all 8000 bytes to disk before the machine
    // opens the file.
    std::ofstream out(dir / "sample.bin", std::ios::binary | std::ios::trunc);
    for (int i = 0; i < 8000; ++i) out.put(static_cast<char>(i * 37));
  }
  pc::MachineConfig config;
  config.directory = dir.string();
  if (withCard) config.blaster = pc::BlasterCardFromEnv("A220 I7 D1 T1");
  pc::PowerOn(config, host);
  // These globals outlive a benchmark run, and the library may call the same function several
  // times in one process, so each set-up puts them back to a known state before it loads the
  // sample.
  devices::ResetMixer();
  devices::deviceConfig = devices::DeviceConfig{};
  devices::deviceConfig.deviceId = devices::DevSb;
  devices::deviceConfig.outputKind = devices::OutputMixer;
  devices::deviceConfig.port = 0x220;
  devices::deviceConfig.irq = 7;
  devices::deviceConfig.dma = 1;
  devices::dmaSlotBytes = 2;
  hooks::sampleCursor = 16;
  player::playerState = player::PlayerState{};
  hooks::pacing = {};
  hooks::lastVoice = 0;
  player::PlayerUnitInit();
  hooks::patternStore = hooks::PatternStore{};
  player::ResetInstruments();
  if (withCard) {
    pc::Out8(0x21, static_cast<std::uint8_t>(pc::In8(0x21) & ~0x80));
    devices::StartBlaster(0x0F);  // line 7
  } else {
    // With no card there is no interrupt to ask for fills; the caller runs FillHalf itself.
    devices::AllocateMixer();
  }
  player::Instrument& inst = player::song.instruments[1];
  inst.kind = 1;
  inst.length = 8000;
  inst.looped = 1;
  inst.loopStart = 1000;
  inst.loopEnd = 7999;
  pc::rt::File file;
  // The name is looked up in config.directory, so this is the file written above.
  pc::rt::Reset(file, "SAMPLE.BIN");
  hooks::Sample sample = player::load::SampleOf(inst);
  devices::StoreSampleEms(file, hooks::sampleCursor, 1, sample, 0);
  pc::rt::Close(file);
  // An index, not a count: 8 voices give 7.
  hooks::lastVoice = static_cast<std::int16_t>(voices - 1);
  for (int v = 0; v < voices; ++v) {
    hooks::VoiceState& voice = hooks::voiceStates[v];
    voice.instrument = 1;
    // Each voice gets its own pitch and starting point: voice 0 has period 400 and offset 0, voice
    // 31 has 2167 and 3100.
    voice.period = static_cast<std::uint32_t>(400 + 57 * v);
    voice.volume = 40;
    voice.offset = static_cast<std::uint16_t>(v * 100);
    voice.flags = hooks::VF_START;
  }
}

void BM_FillHalf(benchmark::State& state) {
  SetUpMixer(static_cast<int>(state.range(0)), nullptr, false);
  for (auto _ : state) {
    // The flip comes before the fill, so the same offset then picks the sample handed to
    // DoNotOptimize.
    devices::halfOffset = devices::halfOffset == 0 ? devices::kHalfSamples : 0;
    devices::FillHalf();
    benchmark::DoNotOptimize(devices::DmaBuffer[devices::halfOffset]);
  }
  // Items are output samples whatever the voice count, while voice_sample also divides by the
  // voices: 8 voices make 8 * kHalfSamples per iteration.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * devices::kHalfSamples);
  // The time per sample of one voice, the fill's own work included.
  state.counters["voice_sample"] = benchmark::Counter(
      static_cast<double>(state.range(0)) * devices::kHalfSamples,
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FillHalf)->Arg(4)->Arg(8)->Arg(16)->Arg(32);

void BM_SoundBlasterSecond(benchmark::State& state) {
  CountingHost host;
  SetUpMixer(8, &host, true);
  for (auto _ : state) pc::Advance(pc::kSecond);
  // A running total over all iterations, not frames per emulated second.
  state.counters["frames"] = static_cast<double>(host.frames);
}
BENCHMARK(BM_SoundBlasterSecond)->Unit(benchmark::kMillisecond);

}  // namespace
