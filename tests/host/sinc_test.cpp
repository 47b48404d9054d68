// The windowed-sinc converter of the builds without libsoxr: timing, level, band limits.
#include "host/sinc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace host {
namespace {

constexpr double kPi = 3.14159265358979323846;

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
  SincConverter c(inRate, outRate);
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

// The amplitude of `hz` in the left channel of `s` (rate `rate`), away from both ends,
// through a Hann window (so that a strong tone elsewhere does not leak into it).
double Amplitude(const std::vector<float>& s, double hz, double rate) {
  const std::size_t frames = s.size() / 2, from = frames / 4, to = frames * 3 / 4;
  double re = 0, im = 0, weight = 0;
  for (std::size_t i = from; i < to; ++i) {
    const double a = 2 * kPi * hz * static_cast<double>(i) / rate;
    const double w = 0.5 - 0.5 * std::cos(2 * kPi * static_cast<double>(i - from) / static_cast<double>(to - from));
    re += w * s[2 * i] * std::cos(a);
    im += w * s[2 * i] * std::sin(a);
    weight += w;
  }
  return 2 * std::hypot(re, im) / weight;
}

// The rates the page converts between: the Sound Blaster's exact rate and the
// UltraSound's with 16 voices up to 44,100 Hz, and a device's 48 kHz down to them.
struct Rates {
  double in, out;
};
constexpr Rates kRates[] = {{1e6 / 45, 44100}, {41160, 44100}, {48000, 1e6 / 45}, {44100, 48000}};

TEST(SincConverter, EveryOutputFrameOfTheInputsLengthComesOut) {
  for (const Rates& r : kRates) {
    const std::vector<float> out = Convert(Sine(1000, r.in, 20000), r.in, r.out);
    EXPECT_EQ(static_cast<double>(out.size() / 2), std::ceil(20000 * r.out / r.in)) << r.in << " -> " << r.out;
  }
}

TEST(SincConverter, AnImpulseComesOutAtItsTime) {
  for (const Rates& r : kRates) {
    std::vector<float> in(2 * 4000, 0.0f);
    in[2 * 1000] = in[2 * 1000 + 1] = 1.0f;
    const std::vector<float> out = Convert(in, r.in, r.out);
    std::size_t peak = 0;
    for (std::size_t i = 0; i < out.size() / 2; ++i) peak = std::fabs(out[2 * i]) > std::fabs(out[2 * peak]) ? i : peak;
    EXPECT_NEAR(static_cast<double>(peak), 1000 * r.out / r.in, 1.0) << r.in << " -> " << r.out;
  }
}

TEST(SincConverter, PassesTheBandAndStopsWhatLiesAbove) {
  for (const Rates& r : kRates) {
    const double nyquist = std::min(r.in, r.out) / 2;
    // A tone in the pass band keeps its level; one above the output's band is gone.
    const std::vector<float> low = Convert(Sine(0.9 * nyquist, r.in, 40000), r.in, r.out);
    EXPECT_NEAR(20 * std::log10(Amplitude(low, 0.9 * nyquist, r.out) / 0.5), 0.0, 0.1) << r.in << " -> " << r.out;
    if (r.out < r.in) {
      const double high = 1.1 * nyquist, alias = r.out - high;
      const std::vector<float> out = Convert(Sine(high, r.in, 40000), r.in, r.out);
      EXPECT_LT(20 * std::log10(Amplitude(out, alias, r.out) / 0.5), -80.0) << r.in << " -> " << r.out;
    } else {
      // Converting up, the images of a tone near the top stay out of the new band.
      const double tone = 0.9 * nyquist, image = r.in - tone;
      const std::vector<float> out = Convert(Sine(tone, r.in, 40000), r.in, r.out);
      EXPECT_LT(20 * std::log10(Amplitude(out, image, r.out) / 0.5), -80.0) << r.in << " -> " << r.out;
    }
  }
}

}  // namespace
}  // namespace host
