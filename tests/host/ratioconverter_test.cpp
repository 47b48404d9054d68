// The fixed-ratio converter of the UltraSound's rates: which rates it takes, timing, and
// the band it keeps flat and the images it stops.
#include "host/ratioconverter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "tones.h"

namespace host {
namespace {

using tones::CardRate;
using tones::LevelDb;
using tones::Sine;

// Converts in uneven pieces, as blocks come, then drains.
std::vector<float> Convert(const std::vector<float>& in, double inRate, double outRate) {
  int up = 0, down = 0;
  EXPECT_TRUE(RatioConverter::Find(inRate, outRate, up, down));
  RatioConverter c(inRate, outRate, up, down);
  return tones::ConvertInPieces(c, in);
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
