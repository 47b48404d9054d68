// The windowed-sinc converter of the builds without libsoxr: timing, level, band limits.
#include "host/sinc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tones.h"

namespace host {
namespace {

using tones::LevelDb;
using tones::Sine;

// Converts in uneven pieces, as blocks come, then drains.
std::vector<float> Convert(const std::vector<float>& in, double inRate, double outRate) {
  SincConverter c(inRate, outRate);
  return tones::ConvertInPieces(c, in);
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
    EXPECT_NEAR(LevelDb(low, 0.9 * nyquist, r.out), 0.0, 0.1) << r.in << " -> " << r.out;
    if (r.out < r.in) {
      const double high = 1.1 * nyquist, alias = r.out - high;
      const std::vector<float> out = Convert(Sine(high, r.in, 40000), r.in, r.out);
      EXPECT_LT(LevelDb(out, alias, r.out), -80.0) << r.in << " -> " << r.out;
    } else {
      // Converting up, the images of a tone near the top stay out of the new band.
      const double tone = 0.9 * nyquist, image = r.in - tone;
      const std::vector<float> out = Convert(Sine(tone, r.in, 40000), r.in, r.out);
      EXPECT_LT(LevelDb(out, image, r.out), -80.0) << r.in << " -> " << r.out;
    }
  }
}

}  // namespace
}  // namespace host
