#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "intro/globals.h"
#include "intro/text.h"
#include "machine_fixture.h"
#include "pc/bios.h"
#include "pc/memory.h"

namespace {

// Draws into a work buffer of its own, filled with a background value that shows which
// pixels a call leaves alone.
class TextTest : public ::testing::Test {
 protected:
  static constexpr std::uint8_t kBackground = 0xEE;

  void SetUp() override {
    introtest::PowerOnWith(pc::MachineConfig{}, nullptr);
    buffer.assign(intro::kWorkBufferBytes, kBackground);
    intro::WorkBuffer = buffer.data();
    intro::GetFont16();
    intro::GetFont8();
    // A full block where the tests need every bit set, whatever the ROM's shapes.
    std::memset(pc::PhysPtr(pc::kFont8x16Address + 0xDB * 16), 0xFF, 16);
    std::memset(pc::PhysPtr(pc::kFont8x8Address + 0xDB * 8), 0xFF, 8);
  }

  static const std::uint8_t* Rom16() { return pc::PhysPtr(pc::kFont8x16Address); }
  static const std::uint8_t* Rom8() { return pc::PhysPtr(pc::kFont8x8Address); }
  void TearDown() override { intro::WorkBuffer = nullptr; }

  std::uint8_t At(int x, int y) const { return buffer[static_cast<std::size_t>(y * 320 + x)]; }

  // Checks that glyph `code` of a font with `rows` rows sits at (left, top) in colours from
  // `colour`, with the background where its bits are clear.
  void ExpectGlyph(const std::uint8_t* font, int rows, unsigned char code, int left, int top, std::uint8_t colour) {
    for (int r = 0; r < rows; ++r) {
      const std::uint8_t bits = font[code * rows + r];
      for (int s = 0; s < 8; ++s) {
        const bool set = (bits & (0x80 >> s)) != 0;
        const std::uint8_t want = set ? static_cast<std::uint8_t>(colour + r + s) : kBackground;
        ASSERT_EQ(At(left + s, top + r), want) << "glyph " << int(code) << " row " << r << " column " << s;
      }
    }
  }

  int CountChanged() const {
    int n = 0;
    for (std::size_t i = 0; i < 64000; ++i) n += buffer[i] != kBackground;
    return n;
  }

  std::vector<std::uint8_t> buffer;
};

TEST_F(TextTest, FontPointersComeFromTheVideoBios) {
  EXPECT_EQ(pc::Linear(intro::Font16), pc::kFont8x16Address);
  EXPECT_EQ(pc::Linear(intro::Font8), pc::kFont8x8Address);
}

TEST_F(TextTest, WarningLineStartsEightPixelsRightOfX) {
  intro::DrawText16(85, 60, 1, "***WARNING***");
  ASSERT_GT(CountChanged(), 0);
  ExpectGlyph(Rom16(), 16, '*', 93, 60, 1);
  ExpectGlyph(Rom16(), 16, 'W', 93 + 3 * 8, 60, 1);
  ExpectGlyph(Rom16(), 16, '*', 93 + 12 * 8, 60, 1);
  // Nothing left of the first glyph, right of the last or outside the glyph rows.
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      const bool inside = x >= 93 && x < 93 + 13 * 8 && y >= 60 && y < 76;
      if (!inside) {
        ASSERT_EQ(At(x, y), kBackground) << x << "," << y;
      }
      if (inside && At(x, y) != kBackground) {
        ASSERT_GE(At(x, y), 1);
        ASSERT_LE(At(x, y), 23);
      }
    }
  }
}

TEST_F(TextTest, SmallFontGreetsUseColoursUpToFourteenAbove) {
  intro::DrawText8(10, 30, 1, "Greets to:");
  ExpectGlyph(Rom8(), 8, 'G', 18, 30, 1);
  ExpectGlyph(Rom8(), 8, ':', 18 + 9 * 8, 30, 1);
  for (std::size_t i = 0; i < 64000; ++i) {
    if (buffer[i] != kBackground) {
      ASSERT_LE(buffer[i], 15);
    }
  }
}

TEST_F(TextTest, ColourIndexWrapsAtTwoHundredFiftySix) {
  intro::DrawText16(0, 0, 250, "\xDB");  // full block: every bit set
  EXPECT_EQ(At(8, 0), 250);
  EXPECT_EQ(At(15, 15), static_cast<std::uint8_t>(250 + 22));
}

TEST_F(TextTest, BlankGlyphsAndEmptyTextDrawNothing) {
  intro::DrawText16(100, 100, 5, " ");
  intro::DrawText16(100, 100, 5, std::string_view("\0", 1));
  intro::DrawText8(100, 100, 5, std::string_view("\0 ", 2));
  intro::DrawText16(100, 100, 5, "");
  EXPECT_EQ(CountChanged(), 0);
}

TEST_F(TextTest, DrawingTwiceChangesNothingMore) {
  intro::DrawText16(40, 80, 1, "The Stuff That This Intro");
  const std::vector<std::uint8_t> once = buffer;
  intro::DrawText16(40, 80, 1, "The Stuff That This Intro");
  EXPECT_EQ(buffer, once);
}

TEST_F(TextTest, PixelsOffTheFrameAreNotDrawn) {
  intro::DrawText16(-16, -8, 1, "\xDB\xDB");  // first glyph left of the frame, top rows above it
  intro::DrawText16(308, 195, 1, "\xDB");     // right and bottom edges
  EXPECT_EQ(At(0, 0), 1 + 8);  // second glyph: column 0 is its s = 0, row 0 its r = 8
  EXPECT_EQ(At(316, 199), 1 + 4 + 0);
  EXPECT_EQ(At(319, 199), 1 + 4 + 3);
  EXPECT_EQ(CountChanged(), 8 * 8 + 4 * 5);
  for (std::size_t i = 64000; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], kBackground) << "margin row " << i;
}

}  // namespace
