// The VGA from its ports and the video BIOS: the DAC, the retrace, mode sets, presented
// frames and their rendering, and the character ROM.
#include <gtest/gtest.h>

#include <array>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "pc/cpu.h"
#include "pc/font.h"
#include "pc/machine.h"
#include "pc/memory.h"
#include "pc/ports.h"
#include "pc/time.h"
#include "pc/vga.h"

namespace {

struct PresentedFrame {
  pc::FrameView view;
  std::uint8_t firstByte = 0;
  std::uint8_t dacEntry1[3] = {};
};

class FrameHost : public pc::Host {
 public:
  std::vector<PresentedFrame> frames;
  std::vector<std::string> traces;
  void OnFrame(const pc::FrameView& view) override {
    PresentedFrame f;
    f.view = view;
    f.firstByte = view.memory[0];
    std::memcpy(f.dacEntry1, view.dac + 3, 3);
    frames.push_back(f);
  }
  void OnTrace(pc::Nanos, std::string_view event) override { traces.emplace_back(event); }
};

class Vga : public ::testing::Test {
 protected:
  FrameHost host;
  void SetUp() override { pc::PowerOn(pc::MachineConfig{}, &host); }

  static void SetMode(std::uint8_t mode) {
    pc::Regs regs;
    regs.ax = mode;
    pc::Int(0x10, regs);
  }
};

pc::Nanos RetraceStart(std::uint64_t frame) {
  return static_cast<pc::Nanos>(frame + 1) * pc::kFramePeriod - pc::kRetraceLength;
}

std::vector<std::uint8_t> ReadEntries(int first, int count) {
  pc::Out8(0x3C7, static_cast<std::uint8_t>(first));
  std::vector<std::uint8_t> out;
  for (int i = 0; i < count * 3; ++i) out.push_back(pc::In8(0x3C9));
  return out;
}

TEST_F(Vga, DacKeepsLowSixBitsAndAutoIncrementsOnWriteAndRead) {
  pc::Out8(0x3C8, 254);
  const std::uint8_t written[] = {255, 64, 120, 0x3F, 0x40, 0x81, 1, 2, 3};  // 254, 255, then 0
  for (std::uint8_t v : written) pc::Out8(0x3C9, v);
  EXPECT_EQ(ReadEntries(254, 3), (std::vector<std::uint8_t>{63, 0, 56, 63, 0, 1, 1, 2, 3}));
  EXPECT_EQ(pc::In8(0x3C8), 1);  // the write index wrapped past 255

  // A new write index restarts at the red component of that entry.
  pc::Out8(0x3C8, 7);
  pc::Out8(0x3C9, 10);
  pc::Out8(0x3C8, 8);
  for (std::uint8_t v : {std::uint8_t{20}, std::uint8_t{21}, std::uint8_t{22}}) pc::Out8(0x3C9, v);
  EXPECT_EQ(ReadEntries(7, 2), (std::vector<std::uint8_t>{10, 42, 42, 20, 21, 22}));  // 7 keeps its green and blue
  // Likewise a new read index restarts reading at red.
  pc::Out8(0x3C7, 8);
  (void)pc::In8(0x3C9);
  EXPECT_EQ(ReadEntries(8, 1), (std::vector<std::uint8_t>{20, 21, 22}));
  const std::uint8_t* table = pc::DacTable();
  EXPECT_EQ(table[8 * 3 + 2], 22);
}

TEST_F(Vga, RetraceBitIsSetForTheLastTwoLinesOfEachFrame) {
  // Read 3DAh exactly at the given instant (a read costs one bus cycle first).
  auto statusAt = [](pc::Nanos t) {
    pc::AdvanceTo(t - pc::kPortAccessCost);
    return pc::In8(0x3DA);
  };
  for (std::uint64_t frame : {0u, 1u, 69u, 70u, 7008u}) {
    SCOPED_TRACE(frame);
    const pc::Nanos start = RetraceStart(frame);
    EXPECT_EQ(statusAt(start - 1) & 0x08, 0);
    EXPECT_EQ(statusAt(start) & 0x08, 0x08);
    EXPECT_EQ(statusAt(start + pc::kRetraceLength - 1) & 0x09, 0x09);
    EXPECT_EQ(statusAt(start + pc::kRetraceLength) & 0x09, 0);
  }
  EXPECT_NEAR(1e9 / static_cast<double>(pc::kFramePeriod), 70.086, 0.0005);
}

TEST_F(Vga, FramesArePresentedAtEachRetraceStartWithoutDrift) {
  pc::AdvanceTo(100 * pc::kSecond);
  // 70.086 frames a second: 7008 retraces have begun by 100 s, the 7009th is later.
  ASSERT_EQ(host.frames.size(), 7008u);
  for (std::size_t n = 0; n < host.frames.size(); ++n) {
    ASSERT_EQ(host.frames[n].view.number, n);
    ASSERT_EQ(host.frames[n].view.time, RetraceStart(n));
  }
  EXPECT_EQ(host.frames.back().view.time, 7008 * pc::kFramePeriod - pc::kRetraceLength);
}

TEST_F(Vga, PollingLoopSkipsToTheRetraceWithFewReads) {
  pc::AdvanceTo(5 * pc::kMillisecond);
  int reads = 0;
  while ((pc::In8(0x3DA) & 0x08) == 0) ++reads;
  EXPECT_LT(reads, 20);
  EXPECT_GE(pc::Now(), RetraceStart(0));
  EXPECT_LE(pc::Now(), RetraceStart(0) + 2 * pc::kPortAccessCost);
  reads = 0;
  while ((pc::In8(0x3DA) & 0x08) != 0) ++reads;
  EXPECT_LT(reads, 20);
  EXPECT_LE(pc::Now(), RetraceStart(0) + pc::kRetraceLength + 2 * pc::kPortAccessCost);
}

TEST_F(Vga, PresentedFrameShowsDisplayMemoryAndDacInPlace) {
  SetMode(pc::kModeGraphics);
  pc::Poke8(pc::kGraphicsMemory, 42);
  pc::Out8(0x3C8, 1);
  for (std::uint8_t v : {std::uint8_t{5}, std::uint8_t{6}, std::uint8_t{7}}) pc::Out8(0x3C9, v);
  pc::AdvanceTo(RetraceStart(0));
  ASSERT_EQ(host.frames.size(), 1u);
  const PresentedFrame& f = host.frames[0];
  EXPECT_EQ(f.view.mode, pc::kModeGraphics);
  EXPECT_EQ(f.view.memory, pc::PhysPtr(pc::kGraphicsMemory));
  EXPECT_EQ(f.view.dac, pc::DacTable());
  EXPECT_EQ(f.firstByte, 42);
  EXPECT_EQ(f.dacEntry1[0], 5);
  EXPECT_EQ(f.dacEntry1[2], 7);

  SetMode(pc::kModeText);
  pc::SetCursor(3, 12);
  pc::AdvanceTo(RetraceStart(1));
  ASSERT_EQ(host.frames.size(), 2u);
  EXPECT_EQ(host.frames[1].view.memory, pc::PhysPtr(pc::kTextMemory));
  EXPECT_EQ(host.frames[1].view.cursorRow, 3);
  EXPECT_EQ(host.frames[1].view.cursorColumn, 12);
}

TEST_F(Vga, ModeSetsClearTheScreenAndLoadTheirPalettes) {
  std::memset(pc::PhysPtr(pc::kGraphicsMemory), 0x55, 64001);
  SetMode(pc::kModeGraphics);
  EXPECT_EQ(pc::VideoMode(), pc::kModeGraphics);
  const std::uint8_t* screen = pc::PhysPtr(pc::kGraphicsMemory);
  for (int i = 0; i < 64000; ++i) ASSERT_EQ(screen[i], 0) << i;
  EXPECT_EQ(screen[64000], 0x55);  // no further than the frame
  // The default palette: EGA colours, the grey ramp, the hue ramps, black at the end.
  EXPECT_EQ(ReadEntries(1, 1), (std::vector<std::uint8_t>{0, 0, 42}));
  EXPECT_EQ(ReadEntries(6, 1), (std::vector<std::uint8_t>{42, 21, 0}));
  EXPECT_EQ(ReadEntries(15, 2), (std::vector<std::uint8_t>{63, 63, 63, 0, 0, 0}));
  EXPECT_EQ(ReadEntries(31, 2), (std::vector<std::uint8_t>{63, 63, 63, 0, 0, 63}));
  EXPECT_EQ(ReadEntries(40, 1), (std::vector<std::uint8_t>{63, 0, 0}));       // red
  EXPECT_EQ(ReadEntries(48, 1), (std::vector<std::uint8_t>{0, 63, 0}));       // green
  EXPECT_EQ(ReadEntries(104, 1), (std::vector<std::uint8_t>{0, 0, 28}));      // dimmer blue
  EXPECT_EQ(ReadEntries(247, 2), (std::vector<std::uint8_t>{11, 12, 16, 0, 0, 0}));

  pc::Poke16(pc::kTextMemory + 2 * 1999, 0x1E41);
  SetMode(pc::kModeText);
  EXPECT_EQ(pc::VideoMode(), pc::kModeText);
  for (int i = 0; i < 2000; ++i) ASSERT_EQ(pc::Peek16(pc::kTextMemory + 2 * i), 0x0720) << i;
  EXPECT_EQ(ReadEntries(14, 3), (std::vector<std::uint8_t>{63, 63, 21, 63, 63, 63, 0, 0, 0}));
  EXPECT_EQ(host.traces, (std::vector<std::string>{"mode 13h", "mode 3"}));
}

// The indexed form of a frame shows the same pixels through its palette.
void ExpectIndexedMatches(const pc::FrameView& view, const std::vector<std::uint32_t>& pixels, int w, int h) {
  std::vector<std::uint8_t> indices;
  std::array<std::uint32_t, 256> palette{};
  int iw = 0, ih = 0;
  pc::RenderFrameIndexed(view, indices, palette, iw, ih);
  ASSERT_EQ(iw, w);
  ASSERT_EQ(ih, h);
  ASSERT_EQ(indices.size(), pixels.size());
  int differing = 0;
  for (std::size_t i = 0; i < pixels.size(); ++i) differing += palette[indices[i]] != pixels[i];
  EXPECT_EQ(differing, 0);
}

TEST_F(Vga, RenderFrameScalesTheDacInGraphicsMode) {
  std::vector<std::uint8_t> memory(64000, 0);
  std::vector<std::uint8_t> dac(768, 0);
  memory[0] = 1;
  memory[199 * 320 + 319] = 255;
  const std::uint8_t entry1[3] = {63, 1, 32}, entry255[3] = {21, 42, 62};
  std::memcpy(&dac[3], entry1, 3);
  std::memcpy(&dac[765], entry255, 3);
  pc::FrameView view;
  view.mode = pc::kModeGraphics;
  view.memory = memory.data();
  view.dac = dac.data();
  std::vector<std::uint32_t> pixels;
  int w = 0, h = 0;
  pc::RenderFrame(view, pixels, w, h);
  ASSERT_EQ(w, 320);
  ASSERT_EQ(h, 200);
  ASSERT_EQ(pixels.size(), 64000u);
  EXPECT_EQ(pixels[0], 0xFF0482u);  // 63 -> 255, 1 -> 4, 32 -> 130
  EXPECT_EQ(pixels[1], 0x000000u);
  EXPECT_EQ(pixels[63999], 0x55AAFBu);  // 21 -> 85, 42 -> 170, 62 -> 251
  ExpectIndexedMatches(view, pixels, w, h);
}

TEST_F(Vga, RenderFrameDrawsTextCellsWithTheirAttributes) {
  std::vector<std::uint8_t> memory(4000, 0);
  std::vector<std::uint8_t> dac(768, 0);
  const std::uint8_t blue[3] = {0, 0, 42}, yellow[3] = {63, 63, 21}, grey[3] = {42, 42, 42};
  std::memcpy(&dac[1 * 3], blue, 3);
  std::memcpy(&dac[14 * 3], yellow, 3);
  std::memcpy(&dac[7 * 3], grey, 3);
  memory[0] = 'A';
  memory[1] = 0x1E;  // yellow on blue
  memory[2] = ' ';
  memory[3] = 0xF0;  // the blink bit does not reach the background: grey
  pc::FrameView view;
  view.mode = pc::kModeText;
  view.memory = memory.data();
  view.dac = dac.data();
  view.cursorRow = 24;
  view.cursorColumn = 79;
  std::vector<std::uint32_t> pixels;
  int w = 0, h = 0;
  pc::RenderFrame(view, pixels, w, h);
  ASSERT_EQ(w, 640);
  ASSERT_EQ(h, 400);
  int fg = 0, bg = 0;
  for (int r = 0; r < 16; ++r) {
    for (int s = 0; s < 8; ++s) {
      const std::uint32_t p = pixels[static_cast<std::size_t>(r * 640 + s)];
      const bool set = (pc::kFont8x16['A' * 16 + r] & (0x80 >> s)) != 0;
      EXPECT_EQ(p, set ? 0xFFFF55u : 0x0000AAu) << r << "," << s;
      (set ? fg : bg)++;
    }
  }
  EXPECT_GT(fg, 10);
  EXPECT_GT(bg, 10);
  EXPECT_EQ(pixels[8], 0xAAAAAAu);
  EXPECT_EQ(pixels[static_cast<std::size_t>(15 * 640 + 15)], 0xAAAAAAu);
  // Frame 0 shows the cursor as an underline in the last cell's foreground (black here).
  EXPECT_EQ(pixels[static_cast<std::size_t>(399 * 640 + 639)], 0u);
  ExpectIndexedMatches(view, pixels, w, h);
}

TEST(Font, PrintableGlyphsAreDrawnAndBlanksAreEmpty) {
  auto blank = [](const std::uint8_t* glyph, int rows) {
    for (int r = 0; r < rows; ++r) {
      if (glyph[r] != 0) return false;
    }
    return true;
  };
  auto drawn = [&](int code) {
    EXPECT_FALSE(blank(pc::kFont8x16 + code * 16, 16)) << code;
    EXPECT_FALSE(blank(pc::kFont8x8 + code * 8, 8)) << code;
  };
  // Every code page 437 character is drawn but the three blanks: 00h, the space and FFh.
  for (int code = 0; code <= 255; ++code) {
    if (code == 0 || code == 0x20 || code == 0xFF) {
      EXPECT_TRUE(blank(pc::kFont8x16 + code * 16, 16)) << code;
      EXPECT_TRUE(blank(pc::kFont8x8 + code * 8, 8)) << code;
    } else {
      drawn(code);
    }
  }
  // An accented small letter is its letter with the accent above: the same body rows.
  for (const auto& [accented, letter] : {std::pair{0x82, 'e'}, std::pair{0x94, 'o'}, std::pair{0xA4, 'n'}}) {
    for (int r = 5; r < 12; ++r) EXPECT_EQ(pc::kFont8x16[accented * 16 + r], pc::kFont8x16[letter * 16 + r]) << accented;
    EXPECT_NE(pc::kFont8x16[accented * 16 + 2], 0) << accented;
  }
  // Bit 7 is the leftmost column: 'L' has its stem there, '1' does not start there.
  EXPECT_NE(pc::kFont8x16['L' * 16 + 6] & 0xC0, 0);
  EXPECT_NE(pc::kFont8x8['L' * 8 + 3] & 0xC0, 0);
  EXPECT_EQ(pc::kFont8x16['1' * 16 + 6] & 0x80, 0);
  // A vertical box line runs through the whole cell so that it joins the cells above and
  // below; a horizontal one spans the full width.
  for (int r = 0; r < 16; ++r) EXPECT_EQ(pc::kFont8x16[0xB3 * 16 + r], pc::kFont8x16[0xB3 * 16]) << r;
  EXPECT_EQ(pc::kFont8x16[0xC4 * 16 + 7], 0xFF);
  EXPECT_EQ(pc::kFont8x8[0xC4 * 8 + 3], 0xFF);
  // '_' is the bottom of its cell, '^' the top.
  EXPECT_NE(pc::kFont8x16['_' * 16 + 13], 0);
  EXPECT_EQ(pc::kFont8x16['_' * 16 + 4], 0);
  EXPECT_NE(pc::kFont8x16['^' * 16 + 2], 0);
  EXPECT_EQ(pc::kFont8x16['^' * 16 + 10], 0);
}

}  // namespace
