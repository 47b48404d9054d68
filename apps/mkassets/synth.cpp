#include "synth.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace mkassets {
namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr double kBaseRate = 8363.0;

// Deterministic white noise in [-1, 1): xorshift32 with a fixed seed per instrument.
class Noise {
 public:
  explicit Noise(uint32_t seed) : state_(seed) {}
  double Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return static_cast<double>(state_) / 2147483648.0 - 1.0;
  }

 private:
  uint32_t state_;
};

// One-pole low-pass and high-pass sections, cut-off in Hz at the given sample rate.
class OnePole {
 public:
  OnePole(double cutoff, double rate) : a_(1.0 - std::exp(-kTwoPi * cutoff / rate)) {}
  double LowPass(double x) { return y_ += a_ * (x - y_); }
  double HighPass(double x) { return x - LowPass(x); }

 private:
  double a_;
  double y_ = 0.0;
};

// Gentle low-pass weight of harmonic h for a cut-off at harmonic hc (4th-order shape).
double HarmonicWeight(double h, double hc) { return 1.0 / std::sqrt(1.0 + std::pow(h / hc, 4.0)); }

// Scales the signal to the given peak, prepends the two silent bytes MOD players skip,
// pads to an even length and rounds to 8-bit signed values.
std::vector<int8_t> Quantize(const std::vector<double>& signal, double peak) {
  double max = 0.0;
  for (double v : signal) max = std::max(max, std::abs(v));
  const double scale = max > 0.0 ? peak / max : 0.0;
  std::vector<int8_t> out{0, 0};
  out.reserve(signal.size() + 3);
  for (double v : signal) {
    const double q = std::clamp(std::round(v * scale), -128.0, 127.0);
    out.push_back(static_cast<int8_t>(q));
  }
  if (out.size() % 2 != 0) out.push_back(0);
  return out;
}

// Fades the last `seconds` of a one-shot sound to silence so that it never ends on a click.
void FadeTail(std::vector<double>& signal, double rate, double seconds) {
  const size_t n = std::min(signal.size(), static_cast<size_t>(seconds * rate));
  for (size_t i = 0; i < n; ++i) {
    signal[signal.size() - 1 - i] *= static_cast<double>(i) / static_cast<double>(n);
  }
}

size_t Samples(double seconds, double rate) { return static_cast<size_t>(seconds * rate); }

// Hi-hat body: high-passed noise mixed with a cluster of inharmonic square tones.
std::vector<double> HatSignal(double seconds, double decay, uint32_t seed) {
  const double rate = NoteRate(kHatNote);
  static constexpr double kMetal[] = {317.0, 469.0, 541.0, 743.0, 835.0, 1131.0};
  Noise noise(seed);
  OnePole hp1(6500.0, rate), hp2(6500.0, rate), metalHp(5000.0, rate);
  std::vector<double> out(Samples(seconds, rate));
  for (size_t i = 0; i < out.size(); ++i) {
    const double t = static_cast<double>(i) / rate;
    double metal = 0.0;
    for (double f : kMetal) metal += std::sin(kTwoPi * f * 2.0 * t) >= 0.0 ? 1.0 : -1.0;
    const double n = hp2.HighPass(hp1.HighPass(noise.Next()));
    const double attack = std::min(1.0, t / 0.0007);
    out[i] = (0.75 * n + 0.12 * metalHp.HighPass(metal)) * std::exp(-t / decay) * attack;
  }
  FadeTail(out, rate, 0.01);
  return out;
}

}  // namespace

double NoteRate(uint8_t note) {
  static constexpr uint32_t kPeriods[12] = {1712, 1616, 1524, 1440, 1356, 1280,
                                            1208, 1140, 1076, 1016, 960,  907};
  const uint32_t period = (kPeriods[(note & 15) % 12] * 16) >> (note >> 4);
  return kBaseRate * 1712.0 / static_cast<double>(period);
}

Sample MakeKick() {
  const double rate = NoteRate(kKickNote);
  Noise noise(0x4b1c);
  OnePole clickLp(3000.0, rate);
  std::vector<double> s(Samples(0.32, rate));
  double phase = 0.0;
  for (size_t i = 0; i < s.size(); ++i) {
    const double t = static_cast<double>(i) / rate;
    const double freq = 46.0 + 125.0 * std::exp(-t / 0.032);  // the pitch drop of the thump
    phase += kTwoPi * freq / rate;
    const double body = std::sin(phase) * std::exp(-t / 0.15);
    const double click = clickLp.LowPass(noise.Next()) * std::exp(-t / 0.003) * 1.2;
    s[i] = std::tanh(1.9 * (body + click)) * std::min(1.0, t / 0.0004);
  }
  FadeTail(s, rate, 0.02);
  return {"kick", Quantize(s, 124.0), 0, 0, 64};
}

Sample MakeSnare() {
  const double rate = NoteRate(kSnareNote);
  Noise noise(0x5a4e);
  OnePole hp(900.0, rate), lp(7000.0, rate);
  std::vector<double> s(Samples(0.24, rate));
  double phase = 0.0;
  for (size_t i = 0; i < s.size(); ++i) {
    const double t = static_cast<double>(i) / rate;
    phase += kTwoPi * (180.0 + 70.0 * std::exp(-t / 0.015)) / rate;
    const double tone = 0.75 * std::sin(phase) * std::exp(-t / 0.05);
    const double rattle = lp.LowPass(hp.HighPass(noise.Next())) * std::exp(-t / 0.085) * 1.6;
    s[i] = std::tanh(1.4 * (tone + rattle) * std::min(1.0, t / 0.0004));
  }
  FadeTail(s, rate, 0.02);
  return {"snare", Quantize(s, 124.0), 0, 0, 64};
}

Sample MakeClosedHat() { return {"closed hat", Quantize(HatSignal(0.07, 0.016, 0x4a7), 120.0), 0, 0, 64}; }

Sample MakeOpenHat() { return {"open hat", Quantize(HatSignal(0.30, 0.11, 0x0fe4), 120.0), 0, 0, 64}; }

// A saw bass, 128 samples per cycle: a bright pluck whose harmonics close down over
// twelve cycles onto a dark, rounded cycle that loops.
Sample MakeBass() {
  constexpr int kCycle = 128, kAttackCycles = 12;
  constexpr int kLength = (kAttackCycles + 1) * kCycle;
  std::vector<double> s(kLength);
  for (int n = 0; n < kLength; ++n) {
    const double u = std::min(1.0, static_cast<double>(n) / (kAttackCycles * kCycle));
    const double open = (1.0 - u) * (1.0 - u);
    const double hc = 4.5 + 26.0 * open;
    const double phase = kTwoPi * n / kCycle;
    double v = 0.7 * std::sin(phase);  // extra fundamental for weight
    for (int h = 1; h <= 60; ++h) v += std::sin(h * phase) / h * HarmonicWeight(h, hc);
    s[static_cast<size_t>(n)] = v * (1.0 + 0.3 * open);
  }
  Sample out{"bass", Quantize(s, 122.0), 0, 0, 48};
  out.loopStart = 2 + kAttackCycles * kCycle;
  out.loopLength = kCycle;
  return out;
}

// A pulse lead, 32 samples per cycle, band-limited to 15 harmonics. Its width swings
// slowly over a 64-cycle loop, which gives the sustained note a chorus-like motion.
Sample MakeLead() {
  constexpr int kCycle = 32, kAttackCycles = 24, kLoopCycles = 64;
  constexpr int kLength = (kAttackCycles + kLoopCycles) * kCycle;
  constexpr int kLoop = kLoopCycles * kCycle;
  std::vector<double> s(kLength);
  for (int n = 0; n < kLength; ++n) {
    const double u = std::min(1.0, static_cast<double>(n) / (kAttackCycles * kCycle));
    const double hc = 8.0 + 10.0 * (1.0 - u) * (1.0 - u);
    const double width = 0.5 + 0.2 * std::sin(kTwoPi * n / kLoop);
    const double phase = kTwoPi * n / kCycle;
    double v = 0.0;
    for (int h = 1; h <= 15; ++h) {
      const double pulse = std::sin(std::numbers::pi * h * width) / h;
      const double saw = 0.35 / h;
      v += (pulse * std::cos(h * phase) + saw * std::sin(h * phase)) * HarmonicWeight(h, hc);
    }
    s[static_cast<size_t>(n)] = v * std::min(1.0, n / 24.0);
  }
  Sample out{"lead", Quantize(s, 122.0), 0, 0, 50};
  out.loopStart = 2 + kAttackCycles * kCycle;
  out.loopLength = kLoop;
  return out;
}

// A sustained triad in just intonation (4:5:6 major, 10:12:15 minor) over a root of 64
// samples per cycle. Every tone has a twin one cycle per loop apart, so the pad beats
// gently while the 6400-sample loop stays seamless.
Sample MakePad(bool major) {
  constexpr int kLoop = 6400;
  const double tones[] = {100.0, major ? 125.0 : 120.0, 150.0, 200.0};
  const double weights[] = {1.0, 0.8, 0.75, 0.35};
  std::vector<double> s(kLoop);
  uint32_t phaseSeed = 0x9e3779b9u;
  for (size_t t = 0; t < 4; ++t) {
    for (double twin : {0.0, 1.0}) {
      const double cycles = tones[t] + twin;
      for (int h = 1; h <= 14 && h * cycles < 3000.0; ++h) {
        phaseSeed = phaseSeed * 1664525u + 1013904223u;
        const double offset = kTwoPi * static_cast<double>(phaseSeed >> 8) / 16777216.0;
        const double amp = weights[t] / h * HarmonicWeight(h, 5.0);
        for (int n = 0; n < kLoop; ++n) {
          s[static_cast<size_t>(n)] += amp * std::sin(kTwoPi * h * cycles * n / kLoop + offset);
        }
      }
    }
  }
  Sample out{major ? "pad major" : "pad minor", Quantize(s, 120.0), 0, 0, 44};
  out.loopStart = 2;
  out.loopLength = kLoop;
  return out;
}

// A raw 25% pulse of 32 samples, the classic chip sound for fast arpeggios.
Sample MakeChip() {
  std::vector<double> s(32);
  for (size_t n = 0; n < s.size(); ++n) s[n] = n < 8 ? 1.0 : -0.33;
  Sample out{"chip", Quantize(s, 100.0), 0, 0, 36};
  out.loopStart = 2;
  out.loopLength = 32;
  return out;
}

}  // namespace mkassets
