// The fixed-ratio converter of the UltraSound's rates: which rates it takes, timing, and
// the band it keeps flat and the images it stops.
#include "host/ratioconverter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace host {
namespace {

constexpr double kPi = 3.14159265358979323846;

// The GF1's output rate with `voices` active voices.
double CardRate(int voices) { return 1e15 / (voices * 1619695497.0); }

std::vector<float> Sine(double hz, double rate, std::size_t frames) {
  std::vector<float> s(frames * 2);
  for (std::size_t i = 0; i < frames; ++i) {
    s[2 * i] = static_cast<float>(0.5 * std::sin(2 * kPi * hz * static_cast<double>(i) / rate));
    s[2 * i + 1] = -s[2 * i];
  }
  return s;
}

// Converts in uneven pieces, as blocks come, then drains.
std::vector<float> Convert(const std::vector<float>& in, double inRate, double outRate) {
  int up = 0, down = 0;
  EXPECT_TRUE(RatioConverter::Find(inRate, outRate, up, down));
  RatioConverter c(inRate, outRate, up, down);
  std::vector<float> out;
  std::size_t at = 0, piece = 1;
  while (at < in.size() / 2) {
    const std::size_t n = std::min(piece, in.size() / 2 - at);
    c.Put(in.data() + at * 2, n, out);
    at += n;
    piece = piece * 3 % 1031 + 1;
  }
  c.Drain(out);
  return out;
}

// The level in dB (against the tones' 0.5) of `hz` in the left channel of `s`, away from
// both ends, through a Blackman-Harris window (a strong tone elsewhere leaks below -120 dB).
double LevelDb(const std::vector<float>& s, double hz, double rate) {
  const std::size_t frames = s.size() / 2, from = frames / 4, to = frames * 3 / 4;
  double re = 0, im = 0, weight = 0;
  for (std::size_t i = from; i < to; ++i) {
    const double a = 2 * kPi * hz * static_cast<double>(i) / rate;
    const double x = 2 * kPi * static_cast<double>(i - from) / static_cast<double>(to - from);
    const double w = 0.35875 - 0.48829 * std::cos(x) + 0.14128 * std::cos(2 * x) - 0.01168 * std::cos(3 * x);
    re += w * s[2 * i] * std::cos(a);
    im += w * s[2 * i] * std::sin(a);
    weight += w;
  }
  return 20 * std::log10(2 * std::hypot(re, im) / weight / 0.5 + 1e-30);
}

TEST(RatioConverter, TakesRatesInARatioOfSmallWholeNumbers) {
  struct Case {
    double in, out;
    bool fits;
    int up, down;
  };
  const Case cases[] = {
      {CardRate(16), 44100, true, 8, 7},   {CardRate(32), 44100, true, 16, 7}, {CardRate(15), 44100, true, 15, 14},
      {CardRate(21), 44100, true, 3, 2},   {88200, 44100, true, 1, 2},         {1e6 / 45, 44100, false, 0, 0},
      {44100, 48000, false, 0, 0},         {CardRate(16), 48000, false, 0, 0},
  };
  for (const Case& c : cases) {
    int up = 0, down = 0;
    EXPECT_EQ(RatioConverter::Find(c.in, c.out, up, down), c.fits) << c.in << " -> " << c.out;
    if (c.fits) {
      EXPECT_EQ(up, c.up) << c.in << " -> " << c.out;
      EXPECT_EQ(down, c.down) << c.in << " -> " << c.out;
    }
  }
}

struct Rates {
  double in, out;
};
const Rates kRates[] = {{CardRate(15), 44100}, {CardRate(16), 44100}, {CardRate(20), 44100},
                        {CardRate(32), 44100}, {88200, 44100}};

TEST(RatioConverter, EveryOutputFrameOfTheInputsLengthComesOutAndAnImpulseAtItsTime) {
  for (const Rates& r : kRates) {
    std::vector<float> in(2 * 20000, 0.0f);
    in[2 * 1000] = in[2 * 1000 + 1] = 1.0f;
    const std::vector<float> out = Convert(in, r.in, r.out);
    EXPECT_EQ(static_cast<double>(out.size() / 2), std::ceil(20000 * r.out / r.in - 1e-6)) << r.in << " -> " << r.out;
    std::size_t peak = 0;
    for (std::size_t i = 0; i < out.size() / 2; ++i) peak = std::fabs(out[2 * i]) > std::fabs(out[2 * peak]) ? i : peak;
    EXPECT_NEAR(static_cast<double>(peak), 1000 * r.out / r.in, 1.0) << r.in << " -> " << r.out;
  }
}

// A sweep of tones up to the top of the flat band: each keeps its level within 0.01 dB,
// and its image (converting up) or alias (converting down) is at least 96 dB down.
TEST(RatioConverter, KeepsTheBandFlatAndItsImagesNinetySixDecibelsDown) {
  for (const Rates& r : kRates) {
    const double nyquist = std::min(r.in, r.out) / 2;
    const double top = std::min(18000.0, 0.94 * nyquist);
    for (int step = 0; step <= 8; ++step) {
      const double hz = step == 0 ? 50 : top * step / 8;
      const std::vector<float> out = Convert(Sine(hz, r.in, 60000), r.in, r.out);
      EXPECT_NEAR(LevelDb(out, hz, r.out), 0.0, 0.01) << r.in << " -> " << r.out << " at " << hz;
      const double mirror = r.out > r.in ? r.in - hz : r.out - hz;
      if (mirror < r.out / 2) {
        EXPECT_LT(LevelDb(out, mirror, r.out), -96.0) << r.in << " -> " << r.out << " at " << hz;
      }
    }
  }
}

}  // namespace
}  // namespace host
