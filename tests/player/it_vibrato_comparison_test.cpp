// IT vibrato against libopenmpt, tick by tick: a note of a long linear ramp, whose slope in
// libopenmpt's render (linear interpolation) is the rate the sample plays at, under H, U and
// the volume column's vibrato, each wave, with and without the old effects.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "hooks/voices.h"
#include "it_fixture.h"
#include "player/engine/sequencer.h"
#include "player/engine/state.h"
#include "tracker_fixture.h"

namespace {

using fixture::ItCell;
using fixture::ItFile;
using fixture::ItInstrument;
using fixture::ItSample;

constexpr int C5 = 60;
constexpr int H = 8, K = 11, S = 19, U = 21;
constexpr int kTicks = 48;
constexpr std::uint16_t kOldEffects = 0x10;

ItFile Song(std::vector<ItCell> cells, std::uint16_t extraFlags) {
  ItFile it;
  it.flags = static_cast<std::uint16_t>(it.flags | extraFlags);
  ItSample ramp;
  ramp.sixteenBit = true;
  for (int i = 0; i < 12000; ++i) ramp.points.push_back(static_cast<std::int16_t>(-24000 + 4 * i));
  it.samples = {ramp};
  it.instruments = {ItInstrument{}};
  it.patterns[0].cells = std::move(cells);
  return it;
}

class ItVibrato : public fixture::TrackerTest {
 protected:
  // The voice's pitch after each tick, in cents from the song's plain note.
  std::vector<double> Ours(const ItFile& it) {
    LoadAndStart(it.Build());
    std::vector<double> hz;
    for (int t = 0; t < kTicks; ++t) {
      player::SequencerTick();
      const hooks::VoiceState& v = hooks::voiceStates[0];
      hz.push_back(v.frequency != 0 ? v.frequency / 256.0 : 8363.0 * 1712 / v.period);
    }
    player::playerState.playing = 0;
    return hz;
  }
};

#ifdef ZQ_HAVE_LIBOPENMPT

// The rate of libopenmpt's render over the second half of each tick, as the ramp's slope.
std::vector<double> Theirs(const fixture::Bytes& file) {
  const fixture::LibopenmptModule mod = fixture::OpenInLibopenmpt(file);
  std::vector<double> out;
  if (!mod) return out;
  openmpt_module_set_render_param(mod.get(), OPENMPT_MODULE_RENDER_INTERPOLATIONFILTER_LENGTH, 2);
  std::vector<float> mono(fixture::kLibopenmptTickSamples);
  const std::size_t half = mono.size() / 2;
  for (int t = 0; t < kTicks; ++t) {
    if (openmpt_module_read_float_mono(mod.get(), fixture::kLibopenmptRate, mono.size(), mono.data()) !=
        mono.size()) {
      break;
    }
    // A least-squares slope, so that the render's rounding of each point does not count.
    const double n = static_cast<double>(mono.size() - half), meanX = (n - 1) / 2;
    double meanY = 0;
    for (std::size_t i = half; i < mono.size(); ++i) meanY += mono[i] / n;
    double sxy = 0, sxx = 0;
    for (std::size_t i = half; i < mono.size(); ++i) {
      const double x = static_cast<double>(i - half) - meanX;
      sxy += x * (mono[i] - meanY);
      sxx += x * x;
    }
    out.push_back(sxy / sxx);
  }
  return out;
}

double CentsOf(double rate, double base) { return 1200 * std::log2(rate / base); }

TEST_F(ItVibrato, SwingsThePitchAsLibopenmptDoes) {
  struct Case {
    const char* what;
    std::vector<ItCell> cells;
  };
  const Case cases[] = {
      {"H sine, from memory", {{0, 0, C5, 1, -1, H, 0x48}, {1, 0, -1, -1, -1, H, 0}, {2, 0, -1, -1, -1, H, 0x2F}}},
      {"H ramp down", {{0, 0, C5, 1, -1, S, 0x31}, {1, 0, -1, -1, -1, H, 0x48}, {2, 0, -1, -1, -1, H, 0}}},
      {"H square", {{0, 0, C5, 1, -1, S, 0x32}, {1, 0, -1, -1, -1, H, 0x48}, {2, 0, -1, -1, -1, H, 0}}},
      {"K's vibrato, from H's memory", {{0, 0, C5, 1, -1, H, 0x48}, {1, 0, -1, -1, -1, K, 0}}},
      {"U fine sine", {{0, 0, C5, 1, -1, U, 0x8F}, {1, 0, -1, -1, -1, U, 0}}},
      {"U square", {{0, 0, C5, 1, -1, S, 0x32}, {1, 0, -1, -1, -1, U, 0x8F}, {2, 0, -1, -1, -1, U, 0}}},
      {"the volume column's, at H's speed", {{0, 0, C5, 1, -1, H, 0x40}, {1, 0, -1, -1, 203 + 6}, {2, 0, -1, -1, 203}}},
  };
  for (const std::uint16_t flags : {std::uint16_t{0}, kOldEffects}) {
    const ItFile plain = Song({{0, 0, C5, 1}}, flags);
    const std::vector<double> theirBase = Theirs(plain.Build());
    ASSERT_EQ(theirBase.size(), static_cast<std::size_t>(kTicks));
    const std::vector<double> ourBase = Ours(plain);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (flags != 0 ? ", old effects" : ""));
      const ItFile it = Song(c.cells, flags);
      const std::vector<double> theirs = Theirs(it.Build());
      ASSERT_EQ(theirs.size(), static_cast<std::size_t>(kTicks));
      const std::vector<double> ours = Ours(it);
      std::string differences;
      for (int t = 0; t < kTicks; ++t) {
        const double o = CentsOf(ours[t], ourBase[t]), l = CentsOf(theirs[t], theirBase[t]);
        if (std::abs(o - l) <= 1.0) continue;  // the measure is good to a few tenths
        char text[64];
        std::snprintf(text, sizeof text, " tick %d: %.1f, libopenmpt %.1f;", t, o, l);
        differences += text;
      }
      EXPECT_EQ(differences, "");
    }
  }
}

#else

TEST_F(ItVibrato, SwingsThePitchAsLibopenmptDoes) {
  GTEST_SKIP() << "built without libopenmpt (Debian libopenmpt-dev), which vibrato is compared with";
}

#endif

}  // namespace
