// IT panbrello against libopenmpt, tick by tick: a note of a constant looped sample under
// Y and S5x, whose pan in libopenmpt's stereo render (right over left plus right, the pan
// law linear) is the pan the engine asks of the voice, within one of its 16 steps.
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

constexpr int C5 = 60, D5 = 62;
constexpr int S = 19, Y = 25;
constexpr int kTicks = 48;

ItFile Song(std::vector<ItCell> cells) {
  ItFile it;
  ItSample constant;
  constant.points.assign(1000, 100);
  constant.loop = true;
  constant.loopEnd = 1000;
  it.samples = {constant};
  it.instruments = {ItInstrument{}};
  it.patterns[0].cells = std::move(cells);
  return it;
}

class ItPanbrello : public fixture::TrackerTest {
 protected:
  // The voice's pan after each tick, 0..64.
  std::vector<double> Ours(const ItFile& it) {
    LoadAndStart(it.Build());
    std::vector<double> out;
    for (int t = 0; t < kTicks; ++t) {
      player::SequencerTick();
      out.push_back(hooks::voiceStates[0].pan * 64.0 / 15);
    }
    player::playerState.playing = 0;
    return out;
  }
};

#ifdef ZQ_HAVE_LIBOPENMPT

// The pan of libopenmpt's stereo render at the end of each tick, 0..64.
std::vector<double> Theirs(const fixture::Bytes& file) {
  const fixture::LibopenmptModule mod = fixture::OpenInLibopenmpt(file);
  std::vector<double> out;
  if (!mod) return out;
  openmpt_module_set_render_param(mod.get(), OPENMPT_MODULE_RENDER_STEREOSEPARATION_PERCENT, 100);
  std::vector<float> left(fixture::kLibopenmptTickSamples), right(left.size());
  for (int t = 0; t < kTicks; ++t) {
    if (openmpt_module_read_float_stereo(mod.get(), fixture::kLibopenmptRate, left.size(), left.data(),
                                         right.data()) != left.size()) {
      break;
    }
    const double l = std::abs(left.back()), r = std::abs(right.back());
    out.push_back(l + r > 0 ? r / (l + r) * 64 : 32);
  }
  return out;
}

TEST_F(ItPanbrello, SwingsThePanAsLibopenmptDoes) {
  struct Case {
    const char* what;
    std::vector<ItCell> cells;
  };
  const Case cases[] = {
      {"the sine over rows, from memory, held until a note",
       {{0, 0, C5, 1, -1, Y, 0xFF}, {1, 0, -1, -1, -1, Y, 0}, {2, 0, -1, -1, -1, Y, 0x48}, {4, 0, D5, 1}}},
      {"the ramp down", {{0, 0, C5, 1, -1, S, 0x51}, {1, 0, -1, -1, -1, Y, 0x8C}, {2, 0, -1, -1, -1, Y, 0}}},
      {"the square", {{0, 0, C5, 1, -1, S, 0x52}, {1, 0, -1, -1, -1, Y, 0x46}, {2, 0, -1, -1, -1, Y, 0}}},
      {"from a pan at the side", {{0, 0, C5, 1, 128 + 8, Y, 0xFF}, {1, 0, -1, -1, -1, Y, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ItFile it = Song(c.cells);
    const std::vector<double> theirs = Theirs(it.Build());
    ASSERT_EQ(theirs.size(), static_cast<std::size_t>(kTicks));
    const std::vector<double> ours = Ours(it);
    std::string differences;
    for (int t = 0; t < kTicks; ++t) {
      if (std::abs(ours[t] - theirs[t]) > 64.0 / 15) {
        char text[64];
        std::snprintf(text, sizeof text, " tick %d: %.1f, libopenmpt %.1f;", t, ours[t], theirs[t]);
        differences += text;
      }
    }
    EXPECT_EQ(differences, "");
  }
}

#else

TEST_F(ItPanbrello, SwingsThePanAsLibopenmptDoes) {
  GTEST_SKIP() << "built without libopenmpt (Debian libopenmpt-dev), which panbrello is compared with";
}

#endif

}  // namespace
