#include <gtest/gtest.h>

#include <map>
#include <utility>
#include <vector>

#include "composition.h"
#include "modwriter.h"
#include "pcxwriter.h"
#include "picture.h"
#include "s3mwriter.h"

namespace mkassets {
namespace {

// Plays the order list row by row as a tracker does (speed and tempo commands, pattern
// breaks, position jumps) and records when each (order, row) first starts, until the song
// jumps back to a position it has played.
struct Timeline {
  std::map<std::pair<int, int>, double> start;  // seconds
  double loopLength = 0.0;
  int loopsTo = -1;
};

Timeline Walk(const Score& score) {
  Timeline t;
  int speed = score.speed, tempo = score.tempo, order = 0, row = 0;
  double now = 0.0;
  while (order < static_cast<int>(score.orders.size())) {
    if (!t.start.emplace(std::pair{order, row}, now).second) break;
    const Pattern& p = score.patterns.at(score.orders[static_cast<size_t>(order)]);
    int nextOrder = order, nextRow = row + 1;
    for (const Cell& c : p.rows[static_cast<size_t>(row)]) {
      if (c.effect == kSpeed && c.param > 0) (c.param < 32 ? speed : tempo) = c.param;
      if (c.effect == kPositionJump) nextOrder = c.param, nextRow = 0, t.loopsTo = c.param;
      if (c.effect == kPatternBreak) nextOrder = order + 1, nextRow = (c.param >> 4) * 10 + (c.param & 15);
    }
    now += speed * 2.5 / tempo;
    if (nextRow >= kRows) nextOrder = order + 1, nextRow = 0;
    order = nextOrder;
    row = nextRow;
  }
  t.loopLength = now;
  return t;
}

class SongTimeline : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { timeline_ = new Timeline(Walk(ComposeScore())); }
  static void TearDownTestSuite() { delete timeline_; }
  static Timeline* timeline_;
};

Timeline* SongTimeline::timeline_ = nullptr;

TEST_F(SongTimeline, LoopsToTheStartAfterAMinuteOrMore) {
  EXPECT_EQ(timeline_->loopsTo, 0);
  EXPECT_GE(timeline_->loopLength, 60.0);
  EXPECT_LE(timeline_->loopLength, 90.0);
}

// The intro changes scenes when the song reaches row 56 of orders 2, 3 and 4. The first
// of them must leave the typewriter, which starts several seconds into the song, time to
// type its text; every one must be reached, one after another.
TEST_F(SongTimeline, SceneCuesAreReachedInOrder) {
  const auto& start = timeline_->start;
  ASSERT_TRUE(start.count({2, 56}));
  ASSERT_TRUE(start.count({3, 56}));
  ASSERT_TRUE(start.count({4, 56}));
  EXPECT_GE(start.at({2, 56}), 15.0);
  EXPECT_GT(start.at({3, 56}) - start.at({2, 56}), 5.0);
  EXPECT_GT(start.at({4, 56}) - start.at({3, 56}), 5.0);
}

// Every row the intro polls lasts longer than a 70 Hz frame, so the cue cannot be missed.
TEST(Score, RowsOutlastAFrame) {
  const Score score = ComposeScore();
  EXPECT_GT(score.speed * 2.5 / score.tempo, 1.0 / 70.0);
  EXPECT_GE(score.orders.size(), 8u);
  for (const Pattern& p : score.patterns) {
    for (const auto& row : p.rows) {
      for (const Cell& c : row) {
        if (c.effect == kSpeed) {
          EXPECT_EQ(c.param, score.speed) << "no tempo changes along the way";
        }
      }
    }
  }
}

TEST(Determinism, TwoGenerationsAreByteIdentical) {
  const Score a = ComposeScore(), b = ComposeScore();
  EXPECT_EQ(WriteMod(a), WriteMod(b));
  EXPECT_EQ(WriteS3m(a), WriteS3m(b));
  EXPECT_EQ(EncodePcx(PaintPicture()), EncodePcx(PaintPicture()));
}

}  // namespace
}  // namespace mkassets
