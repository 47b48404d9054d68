// The first-pass measure on songs built in the test.
#include <gtest/gtest.h>

#include "engine_fixture.h"
#include "hooks/voices.h"
#include "player/engine/timeline.h"
#include "player/rules.h"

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

// The first pass ends only where the song really repeats: at a row reached again with
// the loop state it had, whatever path led there. A pattern loop left by a break or a
// jump and entered again later goes on by its count; a loop's start row left over from
// before changes nothing where it is set again before use, so the pass ends where the
// rows began to repeat. Played on, the song plays the pass's rows from repeatFrom again.
TEST_F(EngineTest, FirstPassEndsWhereTheSongRepeatsWithItsLoopState) {
  constexpr std::uint8_t kBreak = 13;
  using player::RuleSet;
  struct Case {
    const char* name;
    RuleSet set;
    std::vector<std::uint8_t> orders;
    std::vector<std::tuple<int, int, int, player::PatternCell>> cells;  // pattern, row, channel
    std::size_t rows;
    std::size_t repeatFrom;
  };
  const Case cases[] = {
      // Rows 0-10 four times, each time through the break to the other order.
      {"a loop's jump back with a break on its row", RuleSet::Intro,
       {0, 0},
       {{0, 0, 0, Fx(kExt, 0x60)}, {0, 10, 0, Fx(kBreak, 0x00)}, {0, 10, 1, Fx(kExt, 0x63)}},
       44, 0},
      // ProTracker's loop wins over the break on its row: rows 0-10 four times in each
      // order (openmpt123: 10.56 s).
      {"a loop's jump back with a break on its row", RuleSet::Tracker,
       {0, 0},
       {{0, 0, 0, Fx(kExt, 0x60)}, {0, 10, 0, Fx(kBreak, 0x00)}, {0, 10, 1, Fx(kExt, 0x63)}},
       88, 0},
      // The loop's row jumps on to order 1, whose end jumps back into the loop, four times.
      {"a loop left by a jump and entered again", RuleSet::Intro,
       {0, 1},
       {{0, 0, 0, Fx(kExt, 0x60)}, {0, 4, 0, Fx(kExt, 0x63)}, {0, 4, 1, Fx(kJump, 1)}, {1, 8, 0, Fx(kJump, 0)}},
       56, 0},
      // The loop wins, and the jump is taken once it is done (openmpt123: 3.48 s).
      {"a loop left by a jump and entered again", RuleSet::Tracker,
       {0, 1},
       {{0, 0, 0, Fx(kExt, 0x60)}, {0, 4, 0, Fx(kExt, 0x63)}, {0, 4, 1, Fx(kJump, 1)}, {1, 8, 0, Fx(kJump, 0)}},
       29, 0},
      // A loop start at row 16, its body left by a break before its end: the song comes
      // back to row 0 with that start row left over, and repeats from there.
      {"a loop start left over", RuleSet::Intro,
       {0, 1},
       {{0, 16, 0, Fx(kExt, 0x60)}, {0, 20, 0, Fx(kBreak, 0x00)}, {0, 30, 0, Fx(kExt, 0x61)}},
       21 + 64, 0},
      // Two loop ends on one loop, which never lets the song leave order 0: rows 0-4
      // twice, then 5-8, over and over, row 0 reached in a new state each time at first.
      {"two loop ends on the song's loop", RuleSet::Intro,
       {0, 1},
       {{0, 0, 0, Fx(kExt, 0x60)}, {0, 4, 0, Fx(kExt, 0x61)}, {0, 0, 1, Fx(kExt, 0x60)}, {0, 8, 1, Fx(kExt, 0x62)}},
       14, 0},
      // The same with a loop for each channel, nested: rows 0-4 twice for every time
      // through 0-8, three times, then the rest of the song (openmpt123: 19.32 s).
      {"nested loops of two channels", RuleSet::Tracker,
       {0, 1},
       {{0, 0, 0, Fx(kExt, 0x60)}, {0, 4, 0, Fx(kExt, 0x61)}, {0, 0, 1, Fx(kExt, 0x60)}, {0, 8, 1, Fx(kExt, 0x62)}},
       161, 0},
      {"a jump into the middle", RuleSet::Intro, {0, 1, 2}, {{2, 0, 0, Fx(kJump, 1)}}, 129, 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    player::song.format = player::kFormatMod;
    player::rules = player::RulesFor(c.set, player::kFormatMod);
    for (std::size_t i = 0; i < c.orders.size(); ++i) player::song.OrderList[i] = c.orders[i];
    player::song.songLength = static_cast<std::int16_t>(c.orders.size());
    for (const auto& [pattern, row, channel, cell] : c.cells) At(pattern, row, channel) = cell;
    const player::FirstPass pass = player::FirstPassDuration(true);
    ASSERT_TRUE(pass.ended);
    EXPECT_EQ(pass.rows.size(), c.rows);
    EXPECT_EQ(pass.rowStarts, c.rows);
    EXPECT_NEAR(pass.seconds, 0.12 * static_cast<double>(c.rows), 1e-9);
    EXPECT_EQ(pass.ticks, 6 * c.rows);
    EXPECT_EQ(pass.repeatFrom, c.repeatFrom);
    // Played on, the song plays the pass's rows from repeatFrom again, in that order.
    Start();
    const std::vector<Position> played = RowStarts(static_cast<int>(6 * (2 * c.rows - c.repeatFrom)));
    ASSERT_EQ(played.size(), 2 * c.rows - c.repeatFrom);
    for (std::size_t i = c.rows; i < played.size(); ++i) {
      const player::RowStart& again = pass.rows[c.repeatFrom + i - c.rows];
      ASSERT_EQ(played[i], Position(again.order, again.row)) << i;
    }
    ps.playing = 0;
  }
}

// Following the measured pass, a tracker ends each pass where the measure says, also
// where the song comes back to rows in another state than before (a loop start left
// over) and only repeats them later.
TEST_F(EngineTest, AFollowingTrackerEndsEachPassWhereTheMeasureDoes) {
  constexpr std::uint8_t kBreak = 13;
  Orders({0, 1});
  At(0, 16, 0) = Fx(kExt, 0x60);
  At(0, 20, 0) = Fx(kBreak, 0x00);
  At(0, 30, 0) = Fx(kExt, 0x61);
  const player::FirstPass pass = player::FirstPassDuration(true);
  ASSERT_EQ(pass.rowStarts, 85u);
  Start();
  player::PassTracker tracker;
  tracker.Restart();
  tracker.Follow(&pass);
  std::vector<std::size_t> ends;  // row starts at which a pass ended
  std::size_t rowStarts = 0;
  for (int t = 0; t < 6 * 85 * 3 + 6; ++t) {
    Tick();
    const bool rowProcessed = ps.tick == 1;
    if (tracker.OnTick(rowProcessed)) {
      ends.push_back(rowStarts);
      tracker.NewPass();
      tracker.OnTick(rowProcessed);
    }
    rowStarts += rowProcessed;
  }
  EXPECT_EQ(ends, (std::vector<std::size_t>{85, 170, 255}));
}

// A seek plays on as the song played from its start does at that row start: speed, tempo,
// global volume, a pattern loop under way, effect memories, volumes and pans, whatever the
// song had done before the seek. Here every voice starts a note on the row sought, so the
// voice requests from there on are the same tick for tick.
TEST_F(EngineTest, ASeekPlaysOnAsTheSongFromItsStart) {
  constexpr std::uint8_t kPan = 8, kSlide = 21, kGlobalVolume = 23;
  Orders({0, 1});
  At(0, 0, 0) = Note(C4, 1, kSlide, 0x02);   // a slide down, remembered
  At(0, 0, 1) = Note(C4, 2, kPan, 0x20);
  At(0, 2, 2) = Fx(kSpeed, 150);             // tempo
  At(0, 3, 3) = Fx(kGlobalVolume, 40);
  At(0, 10, 2) = Fx(kExt, 0x60);
  At(0, 12, 2) = Fx(kExt, 0x62);             // rows 10-12 three times
  for (int c = 0; c < 4; ++c) At(0, 11, c) = Note(C5, static_cast<std::uint8_t>(c % 2 + 1), c == 0 ? kSlide : 255, 0);
  // What the song does afterwards, which the seek has to undo.
  At(0, 20, 0) = Fx(kSlide, 0x05);
  At(0, 21, 1) = Fx(kPan, 0x70);
  At(1, 5, 2) = Fx(kSpeed, 3);
  At(1, 6, 2) = Fx(kSpeed, 90);
  At(1, 7, 3) = Fx(kGlobalVolume, 10);
  const player::FirstPass pass = player::FirstPassDuration(true);
  // Row 11 the second time through the loop: rows 0-10, 11, 12, 10, then 11.
  const std::size_t index = 14;
  ASSERT_EQ(Position(pass.rows[index].order, pass.rows[index].row), Position(0, 11));
  const int follow = 6 * 8;  // the row sought and the 7 after it (the loop's third time included)

  auto record = [&] {
    std::vector<std::tuple<hooks::VoiceState, Position, int, int, int>> ticks;
    for (int t = 0; t < follow; ++t) {
      Tick();
      for (int v = 0; v < 4; ++v) {
        hooks::VoiceState request = hooks::voiceStates[v];
        request.gusVolume = request.gusTarget = 0;  // the driver's
        request.audible = 0;
        ticks.emplace_back(request, Position(ps.order, ps.row), ps.speed, ps.tempo, ps.globalVolume);
      }
    }
    return ticks;
  };
  Start();
  int toRow = 0;
  for (std::size_t starts = 0; starts < index; ++toRow) {
    Tick();
    starts += ps.tick == 1;
  }
  // Up to the end of the row before: the next tick starts the row sought.
  while (!(ps.tick >= ps.speed && ps.patternDelay == 0)) Tick();
  const auto fromTheStart = record();

  Start();
  Ticks(6 * 64 + 6 * 10);  // into order 1, past what the song changes there
  player::SeekToRowStart(pass, index);
  const auto afterTheSeek = record();
  ASSERT_EQ(afterTheSeek.size(), fromTheStart.size());
  for (std::size_t i = 0; i < afterTheSeek.size(); ++i) {
    ASSERT_EQ(afterTheSeek[i], fromTheStart[i]) << "tick " << i / 4 << " voice " << i % 4;
  }
}

// Song time to the row start playing then: in a pattern loop, the time through it that
// plays then.
TEST_F(EngineTest, RowAtSongTimeIsTheRowStartPlayingThen) {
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
  for (const Case& c : {Case{0, 0, 0, 0}, Case{0.3, 0, 2, 0.24}, Case{0.5, 0, 0, 0.48}, Case{1.0, 0, 0, 0.96},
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

// After a seek, the pass goes on from there and ends where the first pass ends.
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
    tracker.Follow(&pass);
    Ticks(6 * 3);  // the clock has run on
    player::SeekToRowStart(pass, static_cast<std::size_t>(start - pass.rows.data()));
    tracker.Reposition(static_cast<std::size_t>(start - pass.rows.data()));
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
