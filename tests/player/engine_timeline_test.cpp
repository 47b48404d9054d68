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

// A seek goes to a row of the first pass as it started there: its speed, tempo and
// global volume come back, whatever the song has set since.
TEST_F(EngineTest, SeekToRowStartsTheRowAsTheFirstPassHadIt) {
  constexpr std::uint8_t kGlobalVolume = 23;
  Orders({0, 1});
  At(0, 0, 1) = Fx(kSpeed, 3);
  At(0, 10, 1) = Fx(kSpeed, 150);  // tempo
  At(0, 20, 1) = Fx(kGlobalVolume, 40);
  At(1, 30, 1) = Fx(kSpeed, 9);
  At(1, 31, 1) = Fx(kSpeed, 100);
  const player::FirstPass pass = player::FirstPassDuration(true);
  const player::RowStart* start = player::FirstStartOf(pass, 1, 5);
  ASSERT_NE(start, nullptr);
  EXPECT_EQ(start->speed, 3);
  EXPECT_EQ(start->tempo, 150);
  EXPECT_EQ(start->globalVolume, 40);
  Start();
  Ticks(64 * 3 + 40 * 9);  // order 1, past rows 30 and 31
  ASSERT_EQ(ps.order, 1);
  ASSERT_EQ(ps.tempo, 100);
  player::SeekToRow(*start);
  EXPECT_EQ(ps.speed, 3);
  EXPECT_EQ(ps.tempo, 150);
  EXPECT_EQ(ps.globalVolume, 40);
  EXPECT_EQ(RowStarts(3 * 2), (std::vector<Position>{{1, 5}, {1, 6}}));
}

// Song time to the row playing then, at its first start: inside a pattern loop's repeats
// that is the loop's first time through.
TEST_F(EngineTest, RowAtSongTimeIsTheRowPlayingThenAtItsFirstStart) {
  Orders({0, 1});
  At(0, 0, 0) = Fx(kExt, 0x60);
  At(0, 3, 0) = Fx(kExt, 0x62);  // rows 0-3 three times: 1.44 s
  const player::FirstPass pass = player::FirstPassDuration(true);
  ASSERT_NEAR(pass.seconds, 1.44 + 60 * 0.12 + 7.68, 1e-9);
  struct Case {
    double at;
    int order, row;
    double start;
  };
  for (const Case& c : {Case{0, 0, 0, 0}, Case{0.3, 0, 2, 0.24}, Case{0.5, 0, 0, 0}, Case{1.0, 0, 0, 0},
                        Case{1.45, 0, 4, 1.44}, Case{9.2, 1, 4, 9.12}, Case{16.3, 1, 63, 16.2}}) {
    SCOPED_TRACE(c.at);
    const player::RowStart* start = player::RowAtSongTime(pass, c.at);
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(Position(start->order, start->row), Position(c.order, c.row));
    EXPECT_NEAR(start->seconds, c.start, 1e-9);
  }
  EXPECT_EQ(player::RowAtSongTime(pass, pass.seconds), nullptr);  // the pass is over
  EXPECT_EQ(player::FirstStartOf(pass, 2, 0), nullptr);
}

// After a move, the pass goes on from there and ends where the first pass ends: the
// rows before the new place count as played.
TEST_F(EngineTest, ARepositionedPassEndsWhereTheFirstPassEnds) {
  Orders({0, 1, 2});
  const player::FirstPass pass = player::FirstPassDuration(true);
  for (const auto& [order, row] : {std::pair{1, 10}, std::pair{0, 0}, std::pair{2, 63}}) {
    SCOPED_TRACE(::testing::Message() << order << ":" << row);
    const player::RowStart* start = player::FirstStartOf(pass, static_cast<std::uint8_t>(order), static_cast<std::uint8_t>(row));
    ASSERT_NE(start, nullptr);
    Start();
    Ticks(6 * 5);
    player::PassTracker tracker;
    tracker.Restart();
    Ticks(6 * 3);  // the clock has run on
    player::SeekToRow(*start);
    tracker.Reposition(&pass, start->seconds);
    EXPECT_NEAR(tracker.passSeconds(), start->seconds, 1e-9);
    int ticks = 0;
    for (bool ended = false; !ended && ticks < 100000; ++ticks) {
      Tick();
      ended = tracker.OnTick(ps.tick == 1);
    }
    EXPECT_EQ(Position(ps.order, ps.row), Position(0, 0));  // back at the start: the pass ends
    EXPECT_NEAR(tracker.passSeconds(), pass.seconds, 1e-9);
  }
}

}  // namespace
}  // namespace enginetest
