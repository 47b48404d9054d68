#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "intro/globals.h"
#include "intro/text.h"
#include "intro/typewriter.h"
#include "machine_fixture.h"
#include "pc/bios.h"

namespace {

// Every glyph but code 0 and the space is a full block here, so each typed letter is a
// filled 8x16 cell whose colours show the line's colour.
class TypewriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    introtest::PowerOnWith(pc::MachineConfig{}, nullptr);
    std::uint8_t* font = pc::PhysPtr(pc::kFont8x16Address);
    std::memset(font, 0xFF, 256 * 16);
    std::memset(font, 0, 16);
    std::memset(font + ' ' * 16, 0, 16);
    buffer.assign(intro::kWorkBufferBytes, 0);
    intro::WorkBuffer = buffer.data();
    intro::GetFont16();
    intro::typewriter = {};
    intro::typewriter.colour = 130;  // as the scene starts it
  }
  void TearDown() override { intro::WorkBuffer = nullptr; }

  void Frames(int n) {
    for (int i = 0; i < n; ++i) {
      ++intro::typewriter.frameCounter;
      intro::TypewriterStep();
    }
  }

  struct Cell {
    int left, top, colour;
  };
  // Where character number n (from 1) is typed.
  static Cell CellOf(int n) {
    if (n <= 24) return {8 * n + 48, 50, 130};
    if (n <= 40) return {8 * (n - 20) + 48, 75, 141};
    if (n <= 63) return {8 * (n - 39) + 48, 100, 150};
    return {8 * (n - 67) + 48, 125, 160};
  }

  // The buffer holds exactly the cells of characters 1..upTo.
  void ExpectTyped(int upTo) {
    std::vector<std::uint8_t> want(intro::kWorkBufferBytes, 0);
    for (int n = 1; n <= upTo; ++n) {
      if (n == 64) continue;  // the space between the third and fourth parts is skipped
      if (intro::kTypewriterText[n - 1] == ' ') continue;
      const Cell c = CellOf(n);
      for (int r = 0; r < 16; ++r) {
        for (int s = 0; s < 8; ++s) want[static_cast<std::size_t>((c.top + r) * 320 + c.left + s)] = static_cast<std::uint8_t>(c.colour + r + s);
      }
    }
    for (std::size_t i = 0; i < want.size(); ++i) {
      ASSERT_EQ(buffer[i], want[i]) << "typed up to " << upTo << ": pixel " << i % 320 << "," << i / 320;
    }
  }

  std::vector<std::uint8_t> buffer;
};

TEST_F(TypewriterTest, OneLetterEveryFifthFrame) {
  Frames(4);
  ExpectTyped(0);
  Frames(1);
  ExpectTyped(1);  // "-" at columns 56-63, rows 50-65, colours from 130
  EXPECT_EQ(buffer[50 * 320 + 56], 130);
  EXPECT_EQ(intro::typewriter.frameCounter, 0);
  Frames(9);
  ExpectTyped(2);
}

// Around each line change: letters typed (the skipped space counts as one step), and how
// far the text is then typed.
struct LineCase {
  int letters;
  int typedUpTo;
};

class TypewriterLines : public TypewriterTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(TypewriterLines, ChangeAtTheirCharacters) {
  Frames(5 * GetParam().letters);
  ExpectTyped(GetParam().typedUpTo);
}

INSTANTIATE_TEST_SUITE_P(Letters, TypewriterLines,
                         ::testing::Values(LineCase{24, 24}, LineCase{25, 25}, LineCase{40, 40}, LineCase{41, 41},
                                           LineCase{63, 63}, LineCase{64, 65}, LineCase{94, 95}),
                         [](const ::testing::TestParamInfo<LineCase>& param) {
                           return std::to_string(param.param.letters) + "Letters";
                         });

TEST_F(TypewriterTest, TheSecondLineStartsAtCharacter25) {
  Frames(5 * 94);
  EXPECT_EQ(buffer[75 * 320 + 88], 141);
}

TEST_F(TypewriterTest, NothingChangesOnceTheTextIsOut) {
  Frames(470);
  ExpectTyped(95);
  const std::vector<std::uint8_t> done = buffer;
  Frames(5 * 200);
  EXPECT_EQ(buffer, done);
  EXPECT_EQ(intro::typewriter.position, 95) << "p stops growing at 95";
}

}  // namespace
