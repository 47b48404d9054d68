// The rules of the song position, each shown on a song made for it and played by both
// rule sets: the rows it plays (at speed 1, one tick a row), or when its rows start.
#include <gtest/gtest.h>

#include <tuple>

#include "engine_fixture.h"
#include "player/engine/timeline.h"
#include "player/rules.h"

namespace enginetest {
namespace {

using player::ModMaker;
using player::RuleSet;

constexpr std::uint8_t kJump = 11, kBreak = 13, kExt = 14, kSpeed = 15;
constexpr std::int16_t kMod = player::kFormatMod, kS3m = player::kFormatS3m;

struct Case {
  const char* name;
  RuleSet set;
  std::int16_t format;
  std::vector<std::uint8_t> orders;
  std::vector<std::tuple<int, int, int, player::PatternCell>> cells;  // pattern, row, channel
  const char* rows;  // the rows played, as runs
  int count;         // rows to play
  int channelsWithNotes = 4;
};

class PositionRules : public EngineTest {
 protected:
  void Play(const Case& c, ModMaker maker = ModMaker::ProTracker) {
    SCOPED_TRACE(testing::Message() << c.name << " (" << player::RuleSetName(c.set) << ")");
    Reset();
    player::song.format = c.format;
    player::rules = player::RulesFor(c.set, c.format, maker);
    player::song.initialSpeed = 1;
    for (std::size_t i = 0; i < c.orders.size(); ++i) player::song.OrderList[i] = c.orders[i];
    player::song.songLength = static_cast<std::int16_t>(c.orders.size());
    player::song.activeChannels = static_cast<std::int16_t>(c.channelsWithNotes);
    for (const auto& [pattern, row, channel, cell] : c.cells) At(pattern, row, channel) = cell;
    Start();
    EXPECT_EQ(Runs(RowStarts(c.count)), c.rows);
  }
};

TEST_F(PositionRules, JumpsAndBreaks) {
  const Case cases[] = {
      // An S3M whose notes are all in channel 0 breaks from channel 2.
      {"effect-only channels", RuleSet::Intro, kS3m, {0, 1},
       {{0, 3, 2, Fx(kBreak, 0x10)}},
       "0:0-7", 8, 1},
      {"effect-only channels", RuleSet::Tracker, kS3m, {0, 1},
       {{0, 3, 2, Fx(kBreak, 0x10)}},
       "0:0-3 1:10-13", 8, 1},
      // A break to row 8, then a jump to order 1 on the same row.
      {"jump after break", RuleSet::Intro, kMod, {0, 1},
       {{0, 0, 0, Fx(kBreak, 0x08)}, {0, 0, 1, Fx(kJump, 1)}},
       "0:0 1:8-10", 4},
      {"jump after break", RuleSet::Tracker, kMod, {0, 1},
       {{0, 0, 0, Fx(kBreak, 0x08)}, {0, 0, 1, Fx(kJump, 1)}},
       "0:0 1:0-2", 4},
      {"jump after break", RuleSet::Tracker, kS3m, {0, 1},
       {{0, 0, 0, Fx(kBreak, 0x08)}, {0, 0, 1, Fx(kJump, 1)}},
       "0:0 1:8-10", 4},
      {"jump past the end", RuleSet::Intro, kMod, {0, 1},
       {{0, 1, 0, Fx(kJump, 5)}}, "0:0-3", 4},
      {"jump past the end", RuleSet::Tracker, kMod, {0, 1},
       {{0, 1, 0, Fx(kJump, 5)}}, "0:0-1 0:0-1", 4},
      // A break to row 5 on the last order: the song goes on at its start, at row 5 (the
      // intro first plays that row of the order past the list).
      {"break on the last order", RuleSet::Intro, kMod, {0},
       {{0, 1, 0, Fx(kBreak, 0x05)}}, "0:0-1 1:5 0:6", 4},
      {"break on the last order", RuleSet::Tracker, kMod, {0},
       {{0, 1, 0, Fx(kBreak, 0x05)}}, "0:0-1 0:5-6", 4},
      {"break on the last order", RuleSet::Tracker, kS3m, {0},
       {{0, 1, 0, Fx(kBreak, 0x05)}}, "0:0-1 0:5-6", 4},
      // A break to row 70 of a 64-row pattern.
      {"break past the end", RuleSet::Intro, kMod, {0, 1, 2},
       {{0, 1, 0, Fx(kBreak, 0x70)}}, "0:0-1 1:0-1", 4},
      {"break past the end", RuleSet::Tracker, kMod, {0, 1, 2},
       {{0, 1, 0, Fx(kBreak, 0x70)}}, "0:0-1 1:0-1", 4},
      {"break past the end", RuleSet::Tracker, kS3m, {0, 1, 2},
       {{0, 1, 0, Fx(kBreak, 0x70)}}, "0:0-3", 4},
      // A delay of one row and a break on row 1.
      {"delayed break", RuleSet::Intro, kMod, {0, 1},
       {{0, 1, 0, Fx(kExt, 0xE1)}, {0, 1, 1, Fx(kBreak, 0x00)}},
       "0:0-1 1:0", 4},
      {"delayed break", RuleSet::Tracker, kMod, {0, 1},
       {{0, 1, 0, Fx(kExt, 0xE1)}, {0, 1, 1, Fx(kBreak, 0x00)}},
       "0:0-1 1:1", 4},
  };
  for (const Case& c : cases) Play(c);
}

TEST_F(PositionRules, PatternLoops) {
  const Case cases[] = {
      // Channel 1 loops rows 1..2 once; channel 0 then loops from row 0 once. The song's
      // one loop takes channel 1's start and count for channel 0's, and goes on for ever.
      {"a loop per channel", RuleSet::Intro, kMod, {0},
       {{0, 1, 1, Fx(kExt, 0x60)}, {0, 2, 1, Fx(kExt, 0x61)}, {0, 3, 0, Fx(kExt, 0x61)}},
       "0:0-2 0:1-3 0:0-3 0:0-3 0:0-2", 17},
      {"a loop per channel", RuleSet::Tracker, kMod, {0},
       {{0, 1, 1, Fx(kExt, 0x60)}, {0, 2, 1, Fx(kExt, 0x61)}, {0, 3, 0, Fx(kExt, 0x61)}},
       "0:0-2 0:1-3 0:0-2 0:1-8", 17},
      // Two loops one after the other, the second without a start of its own: it goes back
      // to row 0, or (ScreamTracker) to the row after the first. One channel's count
      // serves both: they never end in the intro, nor in ProTracker.
      {"the start after a loop", RuleSet::Intro, kS3m, {0},
       {{0, 1, 0, Fx(kExt, 0x61)}, {0, 3, 0, Fx(kExt, 0x61)}},
       "0:0-1 0:0-3 0:0-3 0:0-1", 12},
      {"the start after a loop", RuleSet::Tracker, kS3m, {0},
       {{0, 1, 0, Fx(kExt, 0x61)}, {0, 3, 0, Fx(kExt, 0x61)}},
       "0:0-1 0:0-3 0:2-7", 12},
      {"the start after a loop", RuleSet::Tracker, kMod, {0},
       {{0, 1, 0, Fx(kExt, 0x61)}, {0, 3, 0, Fx(kExt, 0x61)}},
       "0:0-1 0:0-3 0:0-3 0:0-1", 12},
      // A start at row 1 of pattern 0, a break to pattern 1 and a loop there.
      {"a new pattern's loop start", RuleSet::Intro, kS3m, {0, 1},
       {{0, 1, 0, Fx(kExt, 0x60)}, {0, 2, 0, Fx(kBreak, 0x00)}, {1, 1, 0, Fx(kExt, 0x61)}},
       "0:0-2 1:0-1 1:1-3", 8},
      {"a new pattern's loop start", RuleSet::Tracker, kS3m, {0, 1},
       {{0, 1, 0, Fx(kExt, 0x60)}, {0, 2, 0, Fx(kBreak, 0x00)}, {1, 1, 0, Fx(kExt, 0x61)}},
       "0:0-2 1:0-1 1:0-2", 8},
      // A break, then a loop back, on one row.
      {"a loop over a break", RuleSet::Intro, kS3m, {0, 1},
       {{0, 2, 0, Fx(kBreak, 0x00)}, {0, 2, 1, Fx(kExt, 0x61)}},
       "0:0-2 1:0-2", 6},
      {"a loop over a break", RuleSet::Tracker, kS3m, {0, 1},
       {{0, 2, 0, Fx(kBreak, 0x00)}, {0, 2, 1, Fx(kExt, 0x61)}},
       "0:0-2 0:0-2", 6},
  };
  for (const Case& c : cases) Play(c);
}

// The first pass's length at speed 6, tempo 125 (0.12 s a row).
TEST_F(PositionRules, SpeedTempoAndDelays) {
  struct Timed {
    const char* name;
    RuleSet set;
    std::int16_t format;
    ModMaker maker;
    std::vector<std::tuple<int, int, player::PatternCell>> cells;  // row, channel
    double seconds;
    bool frozen;
  };
  const Timed cases[] = {
      {"speed 0", RuleSet::Intro, kMod, ModMaker::ProTracker, {{2, 0, Fx(kSpeed, 0)}}, 0.26, true},
      {"speed 0", RuleSet::Tracker, kMod, ModMaker::ProTracker, {{2, 0, Fx(kSpeed, 0)}}, 7.68, false},
      // Tempo 150 from row 0: ProTracker plays that row's first tick at 125.
      {"tempo 150", RuleSet::Intro, kMod, ModMaker::ProTracker, {{0, 0, Fx(kSpeed, 150)}}, 6.4, false},
      {"tempo 150", RuleSet::Tracker, kMod, ModMaker::ProTracker, {{0, 0, Fx(kSpeed, 150)}}, 6.4 + 0.02 - 0.1 / 6, false},
      {"tempo 150", RuleSet::Tracker, kMod, ModMaker::PcTracker, {{0, 0, Fx(kSpeed, 150)}}, 6.4, false},
      {"tempo 150", RuleSet::Tracker, kS3m, ModMaker::ProTracker, {{0, 0, Fx(kSpeed, 150)}}, 6.4, false},
      // Delays of 2 and 0 rows on one row.
      {"two delays", RuleSet::Intro, kS3m, ModMaker::ProTracker,
       {{0, 0, Fx(kExt, 0xE2)}, {0, 1, Fx(kExt, 0xE0)}}, 7.68, false},
      {"two delays", RuleSet::Tracker, kS3m, ModMaker::ProTracker,
       {{0, 0, Fx(kExt, 0xE2)}, {0, 1, Fx(kExt, 0xE0)}}, 7.92, false},
      {"two delays", RuleSet::Tracker, kMod, ModMaker::ProTracker,
       {{0, 0, Fx(kExt, 0xE2)}, {0, 1, Fx(kExt, 0xE0)}}, 7.68, false},
  };
  for (const Timed& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << " (" << player::RuleSetName(c.set) << ", "
                                    << (c.format == kMod ? "MOD" : "S3M") << ")");
    Reset();
    player::song.format = c.format;
    player::rules = player::RulesFor(c.set, c.format, c.maker);
    for (const auto& [row, channel, cell] : c.cells) At(0, row, channel) = cell;
    const player::FirstPass pass = player::FirstPassDuration();
    EXPECT_NEAR(pass.seconds, c.seconds, 1e-9);
    EXPECT_EQ(pass.frozen, c.frozen);
  }
}

}  // namespace
}  // namespace enginetest
