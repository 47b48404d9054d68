// Song position, row timing and pattern-store calls of the tick.
#include <gtest/gtest.h>

#include "devices/config.h"
#include "engine_fixture.h"
#include "hooks/output.h"
#include "hooks/ticks.h"
#include "hooks/voices.h"
#include "pc/cpu.h"
#include "player/engine/control.h"

namespace enginetest {
namespace {

using player::PatternCell;

// The break parameter is read as two decimal digits, so 0x16 means row 16 and 0x10 row 10.
constexpr std::uint8_t kBreak = 13, kJump = 11, kExt = 14, kSpeed = 15;

TEST_F(EngineTest, FirstTickProcessesRowZeroAndRowsLastSpeedTicks) {
  Start();
  const std::vector<Position> rows = RowStarts(6 * 3);
  EXPECT_EQ(rows, (std::vector<Position>{{0, 0}, {0, 1}, {0, 2}}));
  // Each row: BeginRow and EndRow of the pattern around the passes, one announce a tick.
  EXPECT_EQ(CallsOf('B'), (std::vector<std::uint16_t>{0, 0, 0}));
  EXPECT_EQ(CallsOf('E'), (std::vector<std::uint16_t>{0, 0, 0}));
  EXPECT_EQ(CallsOf('A').size(), 18u);
}

TEST_F(EngineTest, NothingMovesWhileNotPlaying) {
  Start();
  ps.playing = 0;
  Ticks(20);
  EXPECT_EQ(Position(ps.order, ps.row), Position(0, 0));
  EXPECT_EQ(ps.tick, 0);
  EXPECT_TRUE(calls.empty());
}

TEST_F(EngineTest, SkipAndEndMarkers) {
  // 0, skip, 1, end: pattern 0, pattern 1, pattern 0 again.
  Orders({0, 254, 1, 255});
  // Must come before Start, which copies it into the live state. At speed 1 a tick is a row, so 64
  // * 3 ticks play three patterns.
  player::song.initialSpeed = 1;
  Start();
  const std::vector<Position> rows = RowStarts(64 * 3);
  ASSERT_EQ(rows.size(), 192u);
  EXPECT_EQ(rows[0], Position(0, 0));
  EXPECT_EQ(rows[63], Position(0, 63));
  EXPECT_EQ(rows[64], Position(2, 0));
  EXPECT_EQ(rows[128], Position(0, 0));
  const std::vector<std::uint16_t> begins = CallsOf('B');
  EXPECT_EQ(begins[63], 0);
  EXPECT_EQ(begins[64], 1);
  EXPECT_EQ(begins[128], 0);
}

TEST_F(EngineTest, SongLengthWrapsWhileLookAheadNamesTheNextEntry) {
  // The song ends after two entries, yet on its last row the look-ahead announces entry 2, pattern
  // 7. Playback itself goes back to order 0, pattern 0.
  Orders({0, 1, 7}, 2);
  player::song.initialSpeed = 1;
  Start();
  Ticks(128);  // up to order 1, row 63
  ASSERT_EQ(Position(ps.order, ps.row), Position(1, 63));
  EXPECT_EQ(calls.back(), (StoreCall{'A', 7}));
  calls.clear();
  Tick();
  EXPECT_EQ(Position(ps.order, ps.row), Position(0, 0));
  EXPECT_EQ(CallsOf('B'), (std::vector<std::uint16_t>{0}));
}

TEST_F(EngineTest, PatternBreakShowsFromTheRowsSecondTick) {
  Orders({0, 1});
  At(0, 10, 0) = Fx(kBreak, 0x16);
  Start();
  Ticks(60);
  Tick();  // first tick of row 10
  EXPECT_EQ(Position(ps.order, ps.row), Position(0, 10));
  // The new position shows while row 10 still has five ticks to run; the next BeginRow comes only
  // on the tick after them.
  for (int t = 2; t <= 6; ++t) {
    Tick();
    EXPECT_EQ(Position(ps.order, ps.row), Position(1, 16)) << "tick " << t;
  }
  calls.clear();
  Tick();
  EXPECT_EQ(Position(ps.order, ps.row), Position(1, 16));
  EXPECT_EQ(CallsOf('B'), (std::vector<std::uint16_t>{1}));
}

// A jump names a row of the pattern it goes to; a row past that pattern's end is none of
// its rows, and the order plays from its first. The target shows in the position for the
// rest of the jumping row.
TEST_F(EngineTest, AJumpPastThePatternsEndPlaysTheOrderFromItsFirstRow) {
  struct Case {
    const char* name;
    std::vector<std::tuple<int, int, PatternCell>> cells;  // pattern, row, channel 0
    int rowsOfPattern1;
    Position shown, next;
  };
  const Case cases[] = {
      {"break to row 99", {{0, 0, Fx(kBreak, 0x99)}}, 64, {1, 99}, {1, 0}},
      {"break to row 64", {{0, 0, Fx(kBreak, 0x64)}}, 64, {1, 64}, {1, 0}},
      {"break to the last row", {{0, 0, Fx(kBreak, 0x63)}}, 64, {1, 63}, {1, 63}},
      {"break past a short pattern", {{0, 0, Fx(kBreak, 0x40)}}, 32, {1, 40}, {1, 0}},
      {"jump with a break to row 70", {{0, 0, Fx(kJump, 2)}, {0, 0, Fx(kBreak, 0x70)}}, 64, {2, 70}, {2, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    Orders({0, 1, 1});
    player::song.patternRows[1] = static_cast<std::uint16_t>(c.rowsOfPattern1);
    int channel = 0;
    for (const auto& [pattern, row, cell] : c.cells) At(pattern, row, channel++) = cell;
    player::song.initialSpeed = 2;
    Start();
    Tick();
    Tick();
    EXPECT_EQ(Position(ps.order, ps.row), c.shown);
    EXPECT_EQ(RowStarts(1), (std::vector<Position>{c.next}));
  }
}

TEST_F(EngineTest, PatternBreakOnTheLastOrderPlaysEntrySongLengthOnce) {
  Orders({0, 1, 3}, 2);
  // Leaves order 0 after two rows, so that five ticks at speed 1 reach the break and what follows
  // it.
  At(0, 1, 0) = Fx(kJump, 1);
  At(1, 0, 0) = Fx(kBreak, 0x00);
  player::song.initialSpeed = 1;
  Start();
  const std::vector<Position> rows = RowStarts(5);
  // Order 1 row 0 breaks to order 2 (= songLength): one row of entry 2, then order 0.
  EXPECT_EQ(rows, (std::vector<Position>{{0, 0}, {0, 1}, {1, 0}, {2, 0}, {0, 1}}));
  // Entry 2 names pattern 3, which no other entry does, so this shows that the entry past the song
  // length was really read. After it the song wraps to order 0, but the row counts on to 1.
  EXPECT_EQ(CallsOf('B')[3], 3);
}

TEST_F(EngineTest, JumpAndBreakOnOneRowInEitherOrder) {
  struct Case {
    const char* name;
    PatternCell first, second;
  };
  // The jump supplies the order and the break the row, whichever channel comes first; neither may
  // overwrite the other's half.
  const Case cases[] = {
      {"jump then break", Fx(kJump, 5), Fx(kBreak, 0x10)},
      {"break then jump", Fx(kBreak, 0x10), Fx(kJump, 5)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    Orders({0, 1, 2, 3, 4, 5});
    At(0, 0, 0) = c.first;
    At(0, 0, 1) = c.second;
    Start();
    Ticks(6);
    EXPECT_EQ(RowStarts(1), (std::vector<Position>{{5, 10}}));
  }
}

TEST_F(EngineTest, PositionJumpBeyondTheSongIsIgnored) {
  Orders({0, 1});
  // With two orders, 1 is the last valid target, so the jump to 2 is dropped and the song goes on
  // with row 1.
  At(0, 0, 0) = Fx(kJump, 2);
  Start();
  Ticks(6);
  EXPECT_EQ(RowStarts(1), (std::vector<Position>{{0, 1}}));
}

// E60 marks the start row and E6x goes back to it x times, so 62 gives three passes. In the last
// case 61 on row 2 returns to row 0 once: 0, 1, 2, again 0, 1, 2, then on to 3.
TEST_F(EngineTest, PatternLoops) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, std::uint8_t>> loops;  // row, E6x parameter
    std::vector<int> rows;
  };
  const Case cases[] = {
      {"count 2 at row 0 plays it three times", {{0, 0x62}}, {0, 0, 0, 1}},
      {"rows 2..4 twice more", {{2, 0x60}, {4, 0x62}}, {0, 1, 2, 3, 4, 2, 3, 4, 2, 3, 4, 5}},
      {"without a start row the loop returns to row 0", {{2, 0x61}}, {0, 1, 2, 0, 1, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    player::song.initialSpeed = 1;
    for (auto [row, param] : c.loops) At(0, row, 0) = Fx(kExt, param);
    Start();
    std::vector<int> rows;
    for (const Position& p : RowStarts(static_cast<int>(c.rows.size()))) rows.push_back(p.row);
    EXPECT_EQ(rows, c.rows);
  }
}

TEST_F(EngineTest, PatternDelayRepeatsTheRowWithoutItsNotes) {
  At(0, 0, 0) = Fx(kExt, 0xE2);
  At(0, 0, 1) = Note(C4, 1, 10, 0x01);  // volume slide down 1
  Start();
  int starts = 0;
  int tick = 0;
  while (ps.row == 0 && tick < 100) {
    Tick();
    ++tick;
    if (hooks::voiceStates[1].flags & hooks::VF_START) ++starts;
    if (ps.row != 0) break;
  }
  EXPECT_EQ(tick, 19);  // 3 x 6 ticks, then row 1 begins
  EXPECT_EQ(starts, 1);
  // One begin for row 0 and one for row 1: the repeats of a delayed row make no BeginRow call.
  EXPECT_EQ(CallsOf('B'), (std::vector<std::uint16_t>{0, 0}));
  // The slide ran on every tick but the row's very first: 40 - 17.
  EXPECT_EQ(player::channelStates[1].volume, 23);
}

TEST_F(EngineTest, SpeedZeroFreezesTheSong) {
  At(0, 1, 0) = Fx(kSpeed, 0);
  At(0, 1, 1) = Note(C4, 1, 10, 0x01);
  Start();
  // Six ticks of row 0, then the first of row 1, where the speed becomes 0. The volume is captured
  // after that; the slide on channel 1 would lower it if later ticks still ran effects.
  Ticks(7);
  ASSERT_EQ(ps.speed, 0);
  const std::int16_t volume = player::channelStates[1].volume;
  calls.clear();
  Ticks(200);
  EXPECT_EQ(Position(ps.order, ps.row), Position(0, 1));
  EXPECT_EQ(player::channelStates[1].volume, volume);
  EXPECT_TRUE(CallsOf('B').empty());
  EXPECT_EQ(CallsOf('A').size(), 200u);  // positions are still announced
}

TEST_F(EngineTest, OrderListWithoutPlayableEntryNeverHangs) {
  struct Case {
    const char* name;
    std::uint8_t first;
  };
  for (const Case c : {Case{"all skip markers", 254}, Case{"end marker, then skips", 255}}) {
    SCOPED_TRACE(c.name);
    Reset();
    for (std::uint8_t& entry : player::song.OrderList) entry = 254;
    player::song.OrderList[0] = c.first;
    player::song.songLength = 4;
    // Pattern 0 gets a note so that falling back to it would show as a started voice.
    At(0, 0, 0) = Note(C4, 1);
    Start();
    bool started = false;
    // Getting through all 1000 ticks shows that the search for a playable entry gives up instead
    // of circling.
    for (int i = 0; i < 1000; ++i) {
      Tick();
      started = started || (v0.flags & hooks::VF_START);
    }
    EXPECT_FALSE(started);
  }
}

TEST_F(EngineTest, SpeedAndTempoCommands) {
  struct Case {
    std::uint8_t effect, param;
    int speed, tempo, refill, samplesPerTick;
  };
  // For kSpeed, parameters below 0x20 set the speed and the others the tempo; command 16 sets the
  // speed. A tempo of 32 gives a refill of 25000 / 32 = 781 and, from the mix rate, 22222 * 5 / (2
  // * 32) = 1736 samples per tick. A speed change leaves the samples at the 0 from Start.
  const Case cases[] = {
      {kSpeed, 0x1F, 31, 125, 200, 0},  {kSpeed, 0x20, 6, 32, 781, 1736},
      {kSpeed, 0x7D, 6, 125, 200, 444}, {kSpeed, 0xFF, 6, 255, 98, 217},
      {16, 0x03, 3, 125, 200, 0},
  };
  hooks::outputPath.MixRate = [] { return std::uint16_t{22222}; };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.effect) << "/" << int(c.param));
    Reset();
    At(0, 0, 0) = Fx(c.effect, c.param);
    Start();
    Tick();
    EXPECT_EQ(ps.speed, c.speed);
    EXPECT_EQ(ps.tempo, c.tempo);
    EXPECT_EQ(hooks::pacing.budgetRefill, c.refill);
    EXPECT_EQ(hooks::pacing.samplesPerTick, c.samplesPerTick);
  }
  // TearDown does not touch the output path, so the stub has to be removed here.
  hooks::outputPath = {};
}

// A front end's jump, made between two ticks of a row: the next tick starts row 0 of the
// order asked for, whatever ticks of the row were left and whatever pattern delay held it.
TEST_F(EngineTest, JumpToOrderStartsItsFirstRowOnTheNextTick) {
  Orders({0, 1, 2});
  At(0, 1, 0) = Fx(kExt, 0xE3);  // row 1 repeats three times
  Start();
  Ticks(8);  // the row 1's second tick
  ASSERT_EQ(Position(ps.order, ps.row), Position(0, 1));
  // Interrupts are switched on first so that the check can tell whether JumpToOrder left them on;
  // the saved flags then undo the test's own change.
  const std::uint16_t flags = pc::PushFlags();
  pc::Sti();
  player::JumpToOrder(2);
  EXPECT_TRUE(pc::InterruptsEnabled()) << "the interrupt flag is given back as it was";
  pc::PopFlags(flags);
  calls.clear();
  // Twelve ticks must yield exactly two rows: neither row 1's remaining ticks nor its repeats may
  // be left over.
  const std::vector<Position> rows = RowStarts(6 * 2);
  EXPECT_EQ(rows, (std::vector<Position>{{2, 0}, {2, 1}}));
  EXPECT_EQ(CallsOf('B').front(), 2);
}

TEST_F(EngineTest, AnnounceNamesTheJumpTargetTwice) {
  Orders({0, 1, 2});
  At(0, 5, 0) = Fx(kJump, 2);
  Start();
  Ticks(30);
  calls.clear();
  Tick();  // first tick of row 5
  EXPECT_EQ(CallsOf('A'), (std::vector<std::uint16_t>{2, 2}));
  calls.clear();
  Tick();  // the jump is taken over; the row's pattern is announced, still pending
  EXPECT_EQ(Position(ps.order, ps.row), Position(2, 0));
  EXPECT_EQ(CallsOf('A'), (std::vector<std::uint16_t>{2, 2}));
}

TEST_F(EngineTest, MissingPatternPlaysAsEmptyCells) {
  Orders({0, 1});
  Missing(1);
  player::song.initialSpeed = 1;
  Start();
  Ticks(64);
  ch0.effect = 10;  // left over; an empty row ends it
  Tick();
  EXPECT_EQ(Position(ps.order, ps.row), Position(1, 0));
  EXPECT_EQ(ch0.effect, player::kNoEffect);
}

// Patterns of other lengths than 64 rows (XM): a pattern of 100 rows is blocks 0 and 1 of
// the store, one of 20 rows block 2; each row's cells come from its block.
TEST_F(EngineTest, PatternsOfTheirOwnLengthsPlayEveryRowFromItsBlock) {
  Orders({0, 1});
  player::song.patternRows[0] = 100;
  player::song.patternBlock[0] = 0;
  player::song.patternRows[1] = 20;
  player::song.patternBlock[1] = 2;
  At(1, 70 - 64, 0) = Note(C5, 1);
  player::song.initialSpeed = 1;
  Start();
  const std::vector<Position> rows = RowStarts(121);
  ASSERT_EQ(rows.size(), 121u);
  EXPECT_EQ(rows[99], Position(0, 99));
  EXPECT_EQ(rows[100], Position(1, 0));
  EXPECT_EQ(rows[119], Position(1, 19));
  EXPECT_EQ(rows[120], Position(0, 0));
  std::vector<std::uint16_t> begun = CallsOf('B');
  EXPECT_EQ(begun[63], 0);
  EXPECT_EQ(begun[64], 1);
  EXPECT_EQ(begun[100], 2);
  EXPECT_EQ(begun[120], 0);

  Start();
  Ticks(71);  // through row 70
  EXPECT_EQ(ch0.note, C5);
  EXPECT_EQ(ch0.instrument, 1);
}

}  // namespace
}  // namespace enginetest
