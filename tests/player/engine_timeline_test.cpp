// The first-pass measure on songs built in the test.
#include <gtest/gtest.h>

#include "engine_fixture.h"
#include "hooks/voices.h"
#include "player/engine/timeline.h"

namespace enginetest {
namespace {

constexpr std::uint8_t kJump = 11, kExt = 14, kSpeed = 15;

struct PassCase {
  const char* name;
  std::vector<std::uint8_t> orders;
  std::vector<std::tuple<int, int, player::PatternCell>> cells;  // pattern, row, cell
  double seconds;
  std::size_t rows;
  bool frozen;
};

TEST_F(EngineTest, FirstPassDuration) {
  // Speed 6 at tempo 125: 0.12 s a row.
  const PassCase cases[] = {
      {"two patterns, back to the start", {0, 1}, {}, 15.36, 128, false},
      {"loop repeats are no return", {0}, {{0, 3, Fx(kExt, 0x63)}}, 9.12, 76, false},
      {"a jump to the start ends it", {0, 1}, {{1, 10, Fx(kJump, 0)}}, 9.0, 75, false},
      {"a jump into the middle ends it", {0, 1, 2}, {{2, 0, Fx(kJump, 1)}}, 15.48, 129, false},
      {"tempo 32 from the first row", {0}, {{0, 0, Fx(kSpeed, 0x20)}}, 30.0, 64, false},
      {"pattern delay lengthens a row", {0}, {{0, 0, Fx(kExt, 0xE1)}}, 7.8, 64, false},
      {"speed 0 freezes on its tick", {0}, {{0, 2, Fx(kSpeed, 0)}}, 0.26, 3, true},
  };
  for (const PassCase& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    for (std::size_t i = 0; i < c.orders.size(); ++i) player::song.OrderList[i] = c.orders[i];
    player::song.songLength = static_cast<std::int16_t>(c.orders.size());
    for (const auto& [pattern, row, cell] : c.cells) At(pattern, row, 0) = cell;
    const player::FirstPass pass = player::FirstPassDuration(true);
    EXPECT_TRUE(pass.ended);
    EXPECT_EQ(pass.frozen, c.frozen);
    EXPECT_NEAR(pass.seconds, c.seconds, 1e-9);
    EXPECT_EQ(pass.rows.size(), c.rows);
    EXPECT_EQ(ps.playing, 0);
  }
}

TEST_F(EngineTest, FirstPassTimelineHoldsEveryRowStart) {
  Orders({0, 1});
  const player::FirstPass pass = player::FirstPassDuration(true);
  ASSERT_EQ(pass.rows.size(), 128u);
  EXPECT_NEAR(pass.rows[64].seconds, 7.68, 1e-9);
  EXPECT_EQ(pass.rows[64].order, 1);
  EXPECT_EQ(pass.rows[64].row, 0);
}

TEST_F(EngineTest, FirstPassLeavesTheVoicesAsItFoundThem) {
  At(0, 0, 0) = Note(C4, 1);
  Start();
  ps.playing = 0;
  hooks::lastVoice = -1;
  v0.flags = hooks::VF_CUT | hooks::VF_VOLUME;
  player::FirstPassDuration();
  EXPECT_EQ(hooks::lastVoice, -1);
  EXPECT_EQ(v0.flags, hooks::VF_CUT | hooks::VF_VOLUME);
  EXPECT_EQ(v0.instrument, 0);
}

TEST_F(EngineTest, FirstPassOfATempoZeroSongRunsAt125) {
  player::song.initialTempo = 0;
  const player::FirstPass pass = player::FirstPassDuration();
  EXPECT_EQ(ps.tempo, 125);
  EXPECT_NEAR(pass.seconds, 7.68, 1e-9);
}

TEST_F(EngineTest, FirstPassNeedsALoadedSong) {
  player::song.loaded = 0;
  const player::FirstPass pass = player::FirstPassDuration();
  EXPECT_FALSE(pass.ended);
  EXPECT_EQ(pass.ticks, 0u);
}

}  // namespace
}  // namespace enginetest
