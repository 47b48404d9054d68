/*
 * Reads the bytes of a written ProTracker module back at their fixed offsets and compares them
 * with the score they came from. One composed score and its file are built once and shared by the
 * layout, sample and cell tests, which only read them. The period table is checked on its own, and
 * small hand-made scores show which input the writer refuses by throwing.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <stdexcept>
#include <vector>

#include "composition.h"
#include "modwriter.h"

namespace mkassets {
namespace {

// Words in a module are stored high byte first. Sample lengths and loop values count 2-byte words,
// so callers double the result to get bytes.
uint32_t Be16(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint32_t>(b[at] << 8 | b[at + 1]); }

TEST(AmigaPeriod, TableEndsAndOctaves) {
  struct Case {
    uint8_t note;
    uint16_t period;
  };
  // The high digit of a note is its octave and the low digit its semitone, 0 to Bh. One octave up
  // halves the period: 20h gives 1712, 30h gives 856, 40h gives 428.
  const Case cases[] = {{0x20, 1712}, {0x2B, 906}, {0x30, 856}, {0x40, 428}, {0x49, 254}, {0x5B, 113}, {0x6B, 56}};
  for (const Case& c : cases) EXPECT_EQ(AmigaPeriod(c.note), c.period) << std::hex << int(c.note);
  // 1Bh lies below the table, 70h above it, and 4Ch names a thirteenth semitone inside a valid
  // octave.
  for (uint8_t bad : {uint8_t{0x1B}, uint8_t{0x70}, uint8_t{0x4C}}) {
    EXPECT_THROW(AmigaPeriod(bad), std::out_of_range) << std::hex << int(bad);
  }
}

class ModFile : public ::testing::Test {
 protected:
  // Composing and writing happen once for the suite; the tests must leave both objects unchanged,
  // since they share them.
  static void SetUpTestSuite() {
    score_ = new Score(ComposeScore());
    file_ = new std::vector<uint8_t>(WriteMod(*score_));
  }
  static void TearDownTestSuite() {
    delete score_;
    delete file_;
  }
  static Score* score_;
  static std::vector<uint8_t>* file_;
};

Score* ModFile::score_ = nullptr;
std::vector<uint8_t>* ModFile::file_ = nullptr;

TEST_F(ModFile, SignatureOrdersAndSize) {
  const std::vector<uint8_t>& f = *file_;
  ASSERT_GE(f.size(), 1084u);
  // The signature follows a 20-byte title, 31 sample headers of 30 bytes (up to 950), two single
  // bytes and 128 orders: 952 + 128 = 1080.
  EXPECT_EQ(std::string(f.begin() + 1080, f.begin() + 1084), "M.K.");
  const int songLength = f[950];
  EXPECT_GE(songLength, 8);
  // Loaders take the pattern count from all 128 order entries.
  int highest = 0;
  for (int i = 0; i < 128; ++i) highest = std::max<int>(highest, f[952 + static_cast<size_t>(i)]);
  const size_t patterns = static_cast<size_t>(highest) + 1;
  EXPECT_EQ(patterns, score_->patterns.size());
  size_t samples = 0;
  for (int i = 0; i < 31; ++i) samples += Be16(f, 20 + static_cast<size_t>(i) * 30 + 22) * 2;
  EXPECT_EQ(f.size(), 1084 + patterns * 1024 + samples) << "patterns and samples fill the rest exactly";
  EXPECT_LT(f.size(), 150u * 1024);
}

TEST_F(ModFile, SampleHeadersMatchTheInstruments) {
  const std::vector<uint8_t>& f = *file_;
  // Sample data follow the last 1024-byte pattern back to back in instrument order. The position
  // advances by each header's length, so a wrong length would also shift the checks of later
  // samples.
  size_t dataAt = 1084 + score_->patterns.size() * 1024;
  for (size_t i = 0; i < 31; ++i) {
    const size_t h = 20 + i * 30;
    const uint32_t length = Be16(f, h + 22) * 2, loopStart = Be16(f, h + 26) * 2, loopLength = Be16(f, h + 28) * 2;
    if (i >= score_->instruments.size()) {
      EXPECT_EQ(length, 0u) << "unused instrument " << i + 1;
      continue;
    }
    const Sample& s = score_->instruments[i];
    SCOPED_TRACE(s.name);
    EXPECT_EQ(length, s.data.size());
    EXPECT_EQ(length % 2, 0u);
    EXPECT_LE(f[h + 25], 64);
    EXPECT_LE(loopStart + loopLength, length);
    if (s.loopLength == 0) {
      EXPECT_EQ(loopLength, 2u) << "a one-shot sample has the one-word loop";
    } else {
      EXPECT_EQ(loopStart, s.loopStart);
      EXPECT_EQ(loopLength, s.loopLength);
    }
    EXPECT_EQ(f[dataAt], 0);
    EXPECT_EQ(f[dataAt + 1], 0) << "players skip the first two bytes";
    EXPECT_EQ(static_cast<int8_t>(f[dataAt + length / 2]), s.data[length / 2]);
    dataAt += length;
  }
}

// Every note lies in the three ProTracker octaves, so every player reads it back as the
// same note, and every instrument used exists.
TEST_F(ModFile, CellsStayInTheProTrackerRange) {
  const std::vector<uint8_t>& f = *file_;
  std::set<uint32_t> periods;
  for (size_t at = 1084; at < 1084 + score_->patterns.size() * 1024; at += 4) {
    // The 12-bit period sits in the low half of byte 0 and in byte 1; the instrument number is
    // split over the high halves of bytes 0 and 2. Bytes 11h ACh 20h give period 1ACh = 428 and
    // instrument 12h = 18.
    const uint32_t period = (f[at] & 0x0F) << 8 | f[at + 1];
    const uint32_t instrument = (f[at] & 0xF0) | (f[at + 2] >> 4);
    if (period != 0) periods.insert(period);
    EXPECT_LE(instrument, score_->instruments.size());
  }
  ASSERT_FALSE(periods.empty());
  // The set is sorted, so its two ends bound all the periods: 113 is note 5Bh and 856 is note 30h.
  EXPECT_GE(*periods.begin(), 113u);
  EXPECT_LE(*periods.rbegin(), 856u);
}

TEST(ModWriter, RejectsScoresThatDoNotFit) {
  Score score;
  score.patterns.resize(1);
  score.orders = {1};
  EXPECT_THROW(WriteMod(score), std::invalid_argument) << "order names a missing pattern";
  score.orders = {0};
  score.instruments.push_back({"odd", std::vector<int8_t>(3, 0), 0, 0, 64});
  EXPECT_THROW(WriteMod(score), std::invalid_argument) << "odd sample length";
  // An even length removes the previous reason for refusal, so the exception that follows must
  // come from the note.
  score.instruments[0].data.resize(4);
  score.patterns[0].rows[0][0].note = 0x72;
  EXPECT_THROW(WriteMod(score), std::out_of_range) << "note beyond the period table";
}

}  // namespace
}  // namespace mkassets
