// The GF1's rendering: one second of output with 14 and with 32 active voices, every
// voice playing a looped sample with a volume ramp under way (or, for the steady
// variant, at a fixed volume, as voices mostly play), handed to a host that takes the
// blocks.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>

#include "pc/gf1.h"
#include "pc/machine.h"
#include "pc/ports.h"
#include "pc/time.h"

namespace {

constexpr std::uint16_t kBase = 0x240;

class CountingHost : public pc::Host {
 public:
  std::size_t frames = 0;
  void OnAudio(const pc::AudioBlock& block) override { frames += block.frames; }
};

void Write8(std::uint8_t reg, std::uint8_t value) {
  pc::Out8(kBase + 0x103, reg);
  pc::Out8(kBase + 0x105, value);
}
void Write16(std::uint8_t reg, std::uint16_t value) {
  pc::Out8(kBase + 0x103, reg);
  pc::Out16(kBase + 0x104, value);
}
void Address(std::uint8_t highReg, std::uint32_t a) {
  Write16(highReg, static_cast<std::uint16_t>((a >> 7) & 0x1FFF));
  Write16(static_cast<std::uint8_t>(highReg + 1), static_cast<std::uint16_t>((a & 0x7F) << 9));
}

// Powers on a card with `voices` active voices (14 at the least), `playing` of them
// playing, with their volume ramps running or not.
void SetUpCard(int voices, bool ramps, CountingHost& host, int playing = -1) {
  if (playing < 0) playing = voices;
  pc::MachineConfig cfg;
  cfg.ultrasound.present = true;
  cfg.ultrasound.port = kBase;
  pc::PowerOn(cfg, &host);
  Write8(0x4C, 0);
  Write8(0x4C, 0x07);
  pc::Out8(kBase, 0x08);
  Write8(0x0E, static_cast<std::uint8_t>(0xC0 + std::max(voices, 14) - 1));
  // 64 KB of a sawtooth-like pattern.
  for (std::uint32_t a = 0; a < 0x10000; ++a) {
    Write16(0x43, static_cast<std::uint16_t>(a));
    Write8(0x44, 0);
    pc::Out8(kBase + 0x107, static_cast<std::uint8_t>(a * 37));
  }
  for (int v = 0; v < playing; ++v) {
    pc::Out8(kBase + 0x102, static_cast<std::uint8_t>(v));
    const auto start = static_cast<std::uint32_t>(v * 1500);
    Write8(0x00, 0x03);
    Write16(0x01, static_cast<std::uint16_t>(150 + v * 37));
    Address(0x0A, start);
    Address(0x02, start);
    Address(0x04, start + 1000 + static_cast<std::uint32_t>(v));
    Write16(0x09, 0x8000);
    Write8(0x0C, static_cast<std::uint8_t>(v & 15));
    Write8(0x06, 0x41);  // slow enough to stay under way for the whole second
    Write8(0x07, 0x60);
    Write8(0x08, 0xF0);
    Write8(0x0D, ramps ? 0x18 : 0x03);  // ramp up and down between its bounds, or stopped
    Write8(0x00, 0x08);  // loop forward
  }
}

void RenderOneSecond(benchmark::State& state) {
  CountingHost host;
  SetUpCard(static_cast<int>(state.range(0)), state.range(1) != 0, host);
  for (auto _ : state) {
    pc::Advance(pc::kSecond);
    pc::FlushUltraSound();
  }
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(host.frames), benchmark::Counter::kIsRate);
}
BENCHMARK(RenderOneSecond)->Args({14, 1})->Args({32, 1})->Args({14, 0})->Args({32, 0})->Unit(benchmark::kMillisecond);

// One emulated second with `n` voices playing at a steady volume (the card running max(14, n)
// active voices, as the driver sets it), and the time per sample of one voice.
void BM_Gf1VoiceSamples(benchmark::State& state) {
  CountingHost host;
  const int playing = static_cast<int>(state.range(0));
  SetUpCard(playing, false, host, playing);
  const std::size_t before = host.frames;
  pc::Advance(pc::kSecond);
  pc::FlushUltraSound();
  const auto framesPerSecond = static_cast<double>(host.frames - before);
  for (auto _ : state) {
    pc::Advance(pc::kSecond);
    pc::FlushUltraSound();
  }
  state.counters["voice_sample"] = benchmark::Counter(
      playing * framesPerSecond, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Gf1VoiceSamples)->Arg(4)->Arg(8)->Arg(16)->Arg(32)->Unit(benchmark::kMillisecond);

}  // namespace
