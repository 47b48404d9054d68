// The conversion of the UltraSound's rates above 14 voices to 44.1 kHz: one second of a
// stereo stream through the host's resampler (the fixed-ratio converter these rates take)
// and, beside it, through libsoxr at its high quality (what they took before), in the
// blocks the card hands out. BM_ConversionSweep measures what the conversion does to a
// sweep of tones up to 18 kHz (or 94% of the card's Nyquist frequency where that is
// lower) and reports, as counters, the largest change of level in that band (flat_dB) and
// the loudest image of a tone of the band (image_dB, against the tone).
#include <benchmark/benchmark.h>
#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "host/resampler.h"
#include "tones.h"

namespace {

using tones::CardRate;
using tones::kPi;
using tones::LevelDb;

constexpr std::size_t kBlockFrames = 1024;

std::vector<float> Music(double rate) {
  std::vector<float> s(static_cast<std::size_t>(rate) * 2);
  for (std::size_t i = 0; i < s.size() / 2; ++i) {
    const double t = static_cast<double>(i) / rate;
    s[2 * i] = static_cast<float>(0.3 * std::sin(2 * kPi * 440 * t) + 0.1 * std::sin(2 * kPi * 5100 * t));
    s[2 * i + 1] = static_cast<float>(0.3 * std::sin(2 * kPi * 660 * t) - 0.1 * std::sin(2 * kPi * 9300 * t));
  }
  return s;
}

void BM_ConvertSecond(benchmark::State& state) {
  const double in = CardRate(static_cast<int>(state.range(0)));
  const std::vector<float> music = Music(in);
  std::vector<float> out;
  for (auto _ : state) {
    host::Resampler r(in, 44100);
    out.clear();
    for (std::size_t at = 0; at < music.size() / 2; at += kBlockFrames) {
      r.Put(music.data() + at * 2, std::min(kBlockFrames, music.size() / 2 - at), out);
    }
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_ConvertSecond)->Arg(16)->Arg(24)->Arg(32)->Unit(benchmark::kMicrosecond);

void BM_ConvertSecondSoxrHq(benchmark::State& state) {
  const double in = CardRate(static_cast<int>(state.range(0)));
  const std::vector<float> music = Music(in);
  std::vector<float> out(static_cast<std::size_t>(44100 * 2 * 2));
  for (auto _ : state) {
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    soxr_t soxr = soxr_create(in, 44100, 2, nullptr, &io, &quality, &runtime);
    std::size_t made = 0;
    for (std::size_t at = 0; at < music.size() / 2; at += kBlockFrames) {
      std::size_t used = 0, got = 0;
      soxr_process(soxr, music.data() + at * 2, std::min(kBlockFrames, music.size() / 2 - at), &used,
                   out.data() + made * 2, out.size() / 2 - made, &got);
      made += got;
    }
    soxr_delete(soxr);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_ConvertSecondSoxrHq)->Arg(16)->Arg(24)->Arg(32)->Unit(benchmark::kMicrosecond);

void BM_ConversionSweep(benchmark::State& state) {
  const double in = CardRate(static_cast<int>(state.range(0)));
  const double top = std::min(18000.0, 0.94 * in / 2);
  double flat = 0, image = -400;
  for (auto _ : state) {
    flat = 0;
    image = -400;
    for (int step = 0; step <= 40; ++step) {
      const double hz = step == 0 ? 20 : top * step / 40;
      std::vector<float> tone(static_cast<std::size_t>(in / 2) * 2);
      for (std::size_t i = 0; i < tone.size() / 2; ++i) {
        tone[2 * i] = tone[2 * i + 1] = static_cast<float>(0.5 * std::sin(2 * kPi * hz * static_cast<double>(i) / in));
      }
      host::Resampler r(in, 44100);
      std::vector<float> out;
      for (std::size_t at = 0; at < tone.size() / 2; at += kBlockFrames) {
        r.Put(tone.data() + at * 2, std::min(kBlockFrames, tone.size() / 2 - at), out);
      }
      r.Drain(out);
      flat = std::max(flat, std::fabs(LevelDb(out, hz, 44100, 0.5)));
      if (in - hz < 22050) image = std::max(image, LevelDb(out, in - hz, 44100, 0.5));
    }
  }
  state.counters["flat_dB"] = flat;
  state.counters["image_dB"] = image;
}
BENCHMARK(BM_ConversionSweep)->Arg(15)->Arg(16)->Arg(24)->Arg(32)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
