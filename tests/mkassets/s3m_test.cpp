/*
 * Parses written S3M files with a small reader of its own and compares the result with the score.
 * ReadLayout finds the pointer lists from the header counts, and Unpack turns a packed pattern
 * into a grid of cells. One composed score and its file are shared, read-only, by the header,
 * pointer and note tests. The effect tests write one-pattern scores instead, to see how each
 * effect is translated or refused.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "composition.h"
#include "s3mwriter.h"

namespace mkassets {
namespace {

// Low byte first, the reverse of a module's words. Reading past the end throws through at()
// instead of returning stray bytes.
uint32_t Le16(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint32_t>(b.at(at) | b.at(at + 1) << 8); }
uint32_t Le32(const std::vector<uint8_t>& b, size_t at) { return Le16(b, at) | Le16(b, at + 2) << 16; }

// The defaults are what a channel left out of a packed row means: 255 for no note and no volume, 0
// for no instrument and no command.
struct S3mCell {
  int note = 255, instrument = 0, volume = 255, command = 0, info = 0;
};
using S3mPattern = std::array<std::array<S3mCell, 32>, 64>;

// Unpacks the pattern at a parapointer; fails the test when the rows overrun its count.
S3mPattern Unpack(const std::vector<uint8_t>& f, uint32_t para) {
  S3mPattern p{};
  const size_t start = para * 16;
  // The count at the start includes its own two bytes: reading begins at start + 2, yet the end is
  // start plus the count.
  const size_t end = start + Le16(f, start);
  size_t at = start + 2;
  for (int row = 0; row < 64;) {
    EXPECT_LT(at, end) << "packed rows run past the pattern's byte count";
    // EXPECT_LT records a failure but does not stop, so the break is what ends the loop on a
    // pattern with too few rows.
    if (at >= end) break;
    // A zero byte ends the row. Otherwise the low five bits are the channel and the top three say
    // what follows. A1h means channel 1 with note, instrument, command and info: four more bytes,
    // no volume.
    const uint8_t w = f[at++];
    if (w == 0) {
      ++row;
      continue;
    }
    S3mCell& c = p[static_cast<size_t>(row)][w & 31];
    // The order of these reads matters: note and instrument come first, then volume, then command
    // and info, and each part moves the position for the next.
    if (w & 0x20) c.note = f[at], c.instrument = f[at + 1], at += 2;
    if (w & 0x40) c.volume = f[at++];
    if (w & 0x80) c.command = f[at], c.info = f[at + 1], at += 2;
  }
  EXPECT_EQ(at, end) << "the byte count covers exactly the packed rows";
  return p;
}

// Three counts from the header, then the file offsets of the lists whose places depend on them.
struct Layout {
  uint32_t ordNum, insNum, patNum, insPointers, patPointers, pans;
};

// The lists follow the 60h-byte header without gaps: one byte per order, two per instrument
// pointer, two per pattern pointer, then the pans. With 16 orders, 4 instruments and 8 patterns
// they start at 112, 120 and 136.
Layout ReadLayout(const std::vector<uint8_t>& f) {
  Layout l{Le16(f, 0x20), Le16(f, 0x22), Le16(f, 0x24), 0, 0, 0};
  l.insPointers = 0x60 + l.ordNum;
  l.patPointers = l.insPointers + l.insNum * 2;
  l.pans = l.patPointers + l.patNum * 2;
  return l;
}

class S3mFile : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    score_ = new Score(ComposeScore());
    file_ = new std::vector<uint8_t>(WriteS3m(*score_));
  }
  static void TearDownTestSuite() {
    delete score_;
    delete file_;
  }
  static Score* score_;
  static std::vector<uint8_t>* file_;
};

Score* S3mFile::score_ = nullptr;
std::vector<uint8_t>* S3mFile::file_ = nullptr;

TEST_F(S3mFile, HeaderFields) {
  const std::vector<uint8_t>& f = *file_;
  const Layout l = ReadLayout(f);
  EXPECT_EQ(f[0x1C], 0x1A);
  EXPECT_EQ(f[0x1D], 16);
  EXPECT_EQ(std::string(f.begin() + 0x2C, f.begin() + 0x30), "SCRM");
  EXPECT_EQ(Le16(f, 0x2A), 2u) << "unsigned samples";
  EXPECT_EQ(f[0x30], 64);
  EXPECT_EQ(f[0x31], score_->speed);
  EXPECT_EQ(f[0x32], score_->tempo);
  // This value announces that a list of 32 pan bytes follows the pattern pointers.
  EXPECT_EQ(f[0x35], 0xFC);
  EXPECT_EQ(l.insNum, score_->instruments.size());
  EXPECT_EQ(l.patNum, score_->patterns.size());
  // The order count is kept even, so an odd song is padded; entries past the score's own orders
  // read 255, the end mark.
  EXPECT_EQ(l.ordNum % 2, 0u);
  for (size_t i = 0; i < l.ordNum; ++i) {
    EXPECT_EQ(f[0x60 + i], i < score_->orders.size() ? score_->orders[i] : 255) << "order " << i;
  }
  // Settings 0 to 7 are left channels and 8 to 15 right ones, so the four channels lie left,
  // right, right, left. The low digit of the pan bytes agrees: 3 is left, Ch is right.
  const uint8_t settings[4] = {0, 8, 9, 1}, pans[4] = {0x23, 0x2C, 0x2C, 0x23};
  for (size_t c = 0; c < 32; ++c) {
    EXPECT_EQ(f[0x40 + c], c < 4 ? settings[c] : 255) << "channel " << c;
    if (c < 4) {
      EXPECT_EQ(f[l.pans + c], pans[c]) << "pan of channel " << c;
    }
  }
  // The intro's loader takes the header and all its lists from the first 500 bytes.
  EXPECT_LE(l.pans + 32, 500u);
  EXPECT_GE(f.size(), 500u);
}

TEST_F(S3mFile, ParapointersStayInsideTheFile) {
  const std::vector<uint8_t>& f = *file_;
  const Layout l = ReadLayout(f);
  for (uint32_t i = 0; i < l.insNum; ++i) {
    const Sample& s = score_->instruments[i];
    SCOPED_TRACE(s.name);
    // A parapointer counts 16-byte units, so each sample header starts on a multiple of 16.
    const size_t h = Le16(f, l.insPointers + i * 2) * 16;
    ASSERT_LE(h + 80, f.size());
    EXPECT_EQ(f[h], 1);
    EXPECT_EQ(std::string(f.begin() + static_cast<long>(h) + 0x4C, f.begin() + static_cast<long>(h) + 0x50), "SCRS");
    // The sample data pointer has 24 bits, with its high byte stored before the low word. A high
    // byte of 1 and a word of 0234h give 10234h, which is file offset 102340h.
    const size_t data = (f[h + 0x0D] << 16 | Le16(f, h + 0x0E)) * 16;
    const uint32_t length = Le32(f, h + 0x10);
    ASSERT_EQ(length, s.data.size());
    ASSERT_LE(data + length, f.size());
    for (size_t k = 0; k < length; ++k) {
      // Samples are signed in the score and unsigned in the file: -128 becomes 0, 0 becomes 128
      // and 127 becomes 255.
      ASSERT_EQ(f[data + k], static_cast<uint8_t>(s.data[k] + 128)) << "byte " << k;
    }
    EXPECT_EQ(f[h + 0x1F] & 1, s.loopLength > 0 ? 1 : 0);
    if (s.loopLength > 0) {
      EXPECT_EQ(Le32(f, h + 0x14), s.loopStart);
      // The file holds the loop's end, not its length: a start of 1000 and a length of 500 are
      // stored as 1000 and 1500.
      EXPECT_EQ(Le32(f, h + 0x18), s.loopStart + s.loopLength);
    }
    EXPECT_EQ(Le32(f, h + 0x20), 8363u);
  }
  for (uint32_t i = 0; i < l.patNum; ++i) {
    const uint32_t para = Le16(f, l.patPointers + i * 2);
    ASSERT_NE(para, 0u);
    // Unpack indexes the file directly for most bytes, so the pattern's whole extent is checked
    // against the file size first.
    ASSERT_LE(para * 16 + Le16(f, para * 16), f.size());
    Unpack(f, para);
  }
}

// The packed patterns carry the score's notes in the same channels.
TEST_F(S3mFile, PatternsHoldTheScoresNotes) {
  const std::vector<uint8_t>& f = *file_;
  const Layout l = ReadLayout(f);
  for (size_t i = 0; i < score_->patterns.size(); ++i) {
    const S3mPattern p = Unpack(f, Le16(f, l.patPointers + i * 2));
    for (size_t r = 0; r < 64; ++r) {
      for (size_t c = 0; c < 4; ++c) {
        const Cell& want = score_->patterns[i].rows[r][c];
        EXPECT_EQ(p[r][c].note, want.note) << "pattern " << i << " row " << r << " channel " << c;
        EXPECT_EQ(p[r][c].instrument, want.instrument);
      }
    }
  }
}

// A one-pattern score that carries one effect per row shows how each is translated.
TEST(S3mWriter, TranslatesEffects) {
  struct Case {
    uint8_t effect, param;
    int command, info, volume;
  };
  // Commands are stored as letter numbers, A being 1, so 'J' - 64 is 10. One source effect can
  // have two targets: speed 06h becomes A, while 7Dh (125) becomes the tempo command T. Set volume
  // goes to the volume column, limited to 64, so 50h (80) reads 64. An arpeggio of 00h leaves no
  // command.
  const Case cases[] = {
      {kArpeggio, 0x37, 'J' - 64, 0x37, 255},     {kPortaUp, 0x04, 'F' - 64, 0x04, 255},
      {kPortaDown, 0x03, 'E' - 64, 0x03, 255},    {kTonePorta, 0x0C, 'G' - 64, 0x0C, 255},
      {kVibrato, 0x44, 'H' - 64, 0x44, 255},      {kSampleOffset, 0x02, 'O' - 64, 0x02, 255},
      {kVolumeSlide, 0x10, 'D' - 64, 0x10, 255},  {kVolumeSlide, 0x03, 'D' - 64, 0x03, 255},
      {kPositionJump, 0x00, 'B' - 64, 0x00, 255}, {kPatternBreak, 0x16, 'C' - 64, 0x16, 255},
      {kSpeed, 0x06, 'A' - 64, 0x06, 255},        {kSpeed, 0x7D, 'T' - 64, 0x7D, 255},
      {kSetVolume, 0x28, 0, 0, 0x28},             {kSetVolume, 0x50, 0, 0, 64},
      {kExtended, 0xC3, 'S' - 64, 0xC3, 255},     {kArpeggio, 0x00, 0, 0, 255},
  };
  Score score;
  score.patterns.resize(1);
  score.orders = {0};
  size_t row = 0;
  for (const Case& c : cases) {
    // Each case gets a row of its own in channel 1, so the row number is also the index into the
    // cases when the results are compared.
    score.patterns[0].rows[row][1] = Cell{kNoNote, 0, c.effect, c.param};
    ++row;
  }
  const std::vector<uint8_t> f = WriteS3m(score);
  const Layout l = ReadLayout(f);
  const S3mPattern p = Unpack(f, Le16(f, l.patPointers));
  for (size_t r = 0; r < row; ++r) {
    SCOPED_TRACE("row " + std::to_string(r));
    EXPECT_EQ(p[r][1].command, cases[r].command);
    EXPECT_EQ(p[r][1].info, cases[r].info);
    EXPECT_EQ(p[r][1].volume, cases[r].volume);
    EXPECT_EQ(p[r][1].note, 255);
  }
}

TEST(S3mWriter, RejectsEffectsWithoutAnEquivalent) {
  const Cell bad[] = {
      {kNoNote, 0, kVolumeSlide, 0x21},  // both directions at once
      {kNoNote, 0, kVolumeSlide, 0xF0},  // would be a fine slide
      {kNoNote, 0, kPortaUp, 0xF2},      // would be a fine portamento
      {kNoNote, 0, kExtended, 0x61},     // pattern loop is not translated
      {kNoNote, 0, 0x7, 0x11},           // tremolo
  };
  for (const Cell& cell : bad) {
    // A fresh score for each cell leaves that cell as the single possible reason for the
    // exception.
    Score score;
    score.patterns.resize(1);
    score.orders = {0};
    score.patterns[0].rows[0][0] = cell;
    EXPECT_THROW(WriteS3m(score), std::invalid_argument) << int(cell.effect) << " " << int(cell.param);
  }
}

}  // namespace
}  // namespace mkassets
