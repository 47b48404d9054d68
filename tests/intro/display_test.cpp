/*
 * Runs the intro's palette, retrace and frame-copy routines on an emulated VGA and checks the
 * outcome in two places: the DAC entries left at the end, and the frames presented on the way. The
 * fixture powers on a machine for each test, with a host that records the frames its `want`
 * predicate accepts. Time is the machine's own, so delays are checked as differences of
 * `pc::Now()`. The fades take their target colours from the global `SavedPalette`, which a test
 * fills before the call.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "intro/display.h"
#include "intro/globals.h"
#include "machine_fixture.h"
#include "pc/keyboard.h"
#include "pc/memory.h"
#include "pc/runtime.h"
#include "pc/time.h"
#include "pc/vga.h"

namespace {

using introtest::ReadDac;
using introtest::Rgb;
using introtest::WriteDac;

class DisplayTest : public ::testing::Test {
 protected:
  void SetUp() override { introtest::PowerOnWith(pc::MachineConfig{}, &host); }

  // Keeps entry `index` of every presented frame.
  void RecordEntry(int index) {
    host.keep = 1000;
    host.want = [](const pc::FrameView&) { return true; };
    entry = index;
  }
  std::vector<Rgb> Recorded() const {
    std::vector<Rgb> out;
    for (const auto& f : host.frames) out.push_back(f.Entry(entry));
    return out;
  }

  introtest::RecordingHost host;
  int entry = 0;
};

TEST_F(DisplayTest, DacKeepsLowSixBitsOfWrittenComponents) {
  struct Case {
    std::uint8_t written;
    std::uint8_t kept;
  };
  for (const Case c : {Case{255, 63}, Case{64, 0}, Case{120, 56}, Case{63, 63}, Case{0, 0}}) {
    intro::SetDacColor(7, c.written, c.written, c.written);
    EXPECT_EQ(ReadDac(7), (Rgb{c.kept, c.kept, c.kept})) << int(c.written);
  }
  intro::SetDacColor(9, 1, 2, 3);  // red, green, blue in that order
  EXPECT_EQ(ReadDac(9), (Rgb{1, 2, 3}));
}

TEST_F(DisplayTest, WaitRetraceReturnsAtTheEndOfARetrace) {
  host.keep = 10;
  host.want = [](const pc::FrameView&) { return true; };
  intro::WaitRetrace();
  ASSERT_EQ(host.frames.size(), 1u);
  // Bit 3 of the VGA status port is set during vertical retrace, so 0 here means the call did not
  // return inside one.
  EXPECT_EQ(pc::In8(0x3DA) & 0x08, 0);
  // The frame's time stamp must lie a full retrace back; the 50 microseconds are slack for the
  // call to notice the end.
  const pc::Nanos since = pc::Now() - host.frames.back().time;
  EXPECT_GE(since, pc::kRetraceLength);
  EXPECT_LT(since, pc::kRetraceLength + 50 * pc::kMicrosecond);
  intro::WaitRetrace();  // the next call waits a whole frame
  EXPECT_EQ(host.frames.size(), 2u);
}

TEST_F(DisplayTest, BlackAndSavedPalettes) {
  WriteDac(0, 5, 6, 7);
  WriteDac(1, 10, 20, 30);
  WriteDac(255, 63, 62, 61);
  // DAC entry 0 holds red 5, so a save that began at entry 0 would overwrite this 44.
  intro::SavedPalette[0][0] = 44;
  intro::SavePalette();
  EXPECT_EQ(intro::SavedPalette[0][0], 44) << "entry 0 is not saved";
  EXPECT_EQ((Rgb{intro::SavedPalette[1][0], intro::SavedPalette[1][1], intro::SavedPalette[1][2]}), (Rgb{10, 20, 30}));
  EXPECT_EQ(intro::SavedPalette[255][2], 61);
  intro::BlackPalette();
  for (int c : {0, 1, 128, 255}) EXPECT_EQ(ReadDac(c), (Rgb{0, 0, 0})) << c;
}

// The ramps the scenes use, with their first and last entries.
TEST_F(DisplayTest, GradientRampResults) {
  struct Case {
    std::uint8_t r1, g1, b1, r2, g2, b2;
    int first, last;
    Rgb firstEntry, secondEntry, lastEntry;
  };
  // The first entry is the first colour exactly, but the last stops about one step short of the
  // second colour: 30 entries from 0 to 63 lie about 63 / 30 = 2.1 apart, so entry 30 gets 61 and
  // not 63.
  const Case cases[] = {
      {0, 0, 63, 63, 63, 63, 1, 30, {0, 0, 63}, {2, 2, 63}, {61, 61, 63}},
      {63, 63, 63, 0, 0, 63, 35, 65, {63, 63, 63}, {61, 61, 63}, {3, 3, 63}},
      {63, 0, 0, 0, 0, 63, 70, 100, {63, 0, 0}, {61, 0, 2}, {3, 0, 61}},
      {63, 63, 63, 0, 0, 0, 1, 30, {63, 63, 63}, {60, 60, 60}, {3, 3, 3}},
  };
  for (const Case& c : cases) {
    // Starting from black makes a write just outside the range show up in the two neighbour checks
    // below.
    intro::BlackPalette();
    intro::GradientRamp(c.r1, c.g1, c.b1, c.r2, c.g2, c.b2, c.first, c.last);
    EXPECT_EQ(ReadDac(c.first), c.firstEntry) << c.first;
    EXPECT_EQ(ReadDac(c.first + 1), c.secondEntry) << c.first;
    EXPECT_EQ(ReadDac(c.last), c.lastEntry) << c.first;
    EXPECT_EQ(ReadDac(c.first - 1), (Rgb{0, 0, 0}));
    EXPECT_EQ(ReadDac(c.last + 1), (Rgb{0, 0, 0}));
  }
}

TEST_F(DisplayTest, GradientRampIsWrittenAtOnceAndEmptyRangesDoNothing) {
  host.want = [](const pc::FrameView&) { return true; };
  intro::BlackPalette();
  intro::GradientRamp(63, 63, 63, 0, 0, 0, 5, 5);  // one entry: no division trouble
  EXPECT_EQ(ReadDac(5), (Rgb{63, 63, 63}));
  intro::GradientRamp(63, 63, 63, 0, 0, 0, 10, 9);  // n = 0
  intro::GradientRamp(63, 63, 63, 0, 0, 0, 30, 1);
  for (int c = 0; c < 256; ++c) {
    if (c != 5) {
      ASSERT_EQ(ReadDac(c), (Rgb{0, 0, 0})) << c;
    }
  }
  EXPECT_TRUE(host.frames.empty()) << "no retrace wait";
}

TEST_F(DisplayTest, FadeInFromBlackEndsOneAboveTheSavedGreyRamp) {
  for (int i = 1; i <= 20; ++i) {
    for (int k = 0; k < 3; ++k) intro::SavedPalette[i][k] = static_cast<std::uint8_t>(2 * i + 10);
  }
  intro::SavedPalette[21][0] = 63;  // outside the range: untouched
  RecordEntry(20);
  const pc::Nanos start = pc::Now();
  intro::FadeInFromBlack(1, 20, 40);
  for (int i = 1; i <= 20; ++i) {
    // The fade leaves each component one above its saved value: entry 20 is saved as 50 and ends
    // as 51.
    const auto v = static_cast<std::uint8_t>(2 * i + 11);
    ASSERT_EQ(ReadDac(i), (Rgb{v, v, v})) << i;
  }
  EXPECT_EQ(ReadDac(21), (Rgb{0, 0, 0}));
  EXPECT_GE(pc::Now() - start, 64 * 40 * pc::kMillisecond);
  // Step 0 is black; the frame of each step shows it.
  const auto seen = Recorded();
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front(), (Rgb{0, 0, 0}));
}

TEST_F(DisplayTest, FadeInOfAFullComponentWrapsToZero) {
  intro::SavedPalette[3][0] = 63;
  intro::SavedPalette[3][1] = 50;
  // Blue is not set above, so the expected 1 rests on its saved value being 0.
  intro::FadeInFromBlack(3, 3, 0);
  EXPECT_EQ(ReadDac(3), (Rgb{0, 51, 1})) << "63 + 1 is written as 64, kept as 0; t squared adds 1";
}

TEST_F(DisplayTest, FlashFromWhiteStartsWhiteAndEndsExactlyOnTheSavedPalette) {
  const Rgb saved[] = {{0, 0, 0}, {10, 0, 63}, {63, 63, 63}, {31, 32, 33}};
  for (int c = 0; c < 4; ++c) {
    for (int k = 0; k < 3; ++k) intro::SavedPalette[c][k] = saved[c][static_cast<std::size_t>(k)];
  }
  const Rgb outside = ReadDac(4);
  RecordEntry(1);
  // Starting right after a retrace, with the frame of that wait dropped, gives one frame for each
  // of the 64 steps, so `seen[i]` shows step i.
  intro::WaitRetrace();
  host.frames.clear();
  intro::FlashFromWhite(0, 3, 0);
  for (int c = 0; c < 4; ++c) EXPECT_EQ(ReadDac(c), saved[c]) << c;
  EXPECT_EQ(ReadDac(4), outside);
  const auto seen = Recorded();
  ASSERT_EQ(seen.size(), 64u);
  EXPECT_EQ(seen.front(), (Rgb{63, 63, 63}));
  // The saved entry {10, 0, 63} gives 62 + 10/63, 62 + 0 and 62 + 63/63, hence 62, 62 and 63.
  EXPECT_EQ(seen[1], (Rgb{62, 62, 63}));  // t = 1/63, w = 62
}

TEST_F(DisplayTest, FadeOutLowersByOnePerStepUntilBlack) {
  WriteDac(10, 10, 0, 63);
  WriteDac(11, 63, 63, 63);
  RecordEntry(10);
  intro::WaitRetrace();
  host.frames.clear();
  intro::FadeOut(10, 11, 0);
  const auto seen = Recorded();
  ASSERT_EQ(seen.size(), 64u);
  // The first step lowers the entry before its frame is shown, so 10 and 63 appear as 9 and 62,
  // while 0 stays 0 instead of wrapping.
  EXPECT_EQ(seen[0], (Rgb{9, 0, 62}));
  EXPECT_EQ(seen[9], (Rgb{0, 0, 53})) << "after 10 steps";
  EXPECT_EQ(ReadDac(10), (Rgb{0, 0, 0}));
  EXPECT_EQ(ReadDac(11), (Rgb{0, 0, 0}));
}

TEST_F(DisplayTest, FadesWithEmptyRangesStillRunTheirSteps) {
  WriteDac(5, 30, 30, 30);
  // Entry 5 borders the empty range 6 to 5. Its DAC value 30 differs from the saved 10, so a fade
  // that touched it would be noticed.
  intro::SavedPalette[5][0] = 10;
  using Fade = void (*)(int, int, std::uint16_t);
  for (Fade fade : {Fade{intro::FadeInFromBlack}, Fade{intro::FlashFromWhite}, Fade{intro::FadeOut}}) {
    const pc::Nanos start = pc::Now();
    fade(6, 5, 10);
    EXPECT_GE(pc::Now() - start, 64 * (10 * pc::kMillisecond + pc::kRetraceLength));
    EXPECT_EQ(ReadDac(5), (Rgb{30, 30, 30}));
  }
}

// FadeInFromBlack and FadeOut check Esc every step; FlashFromWhite does not.
TEST_F(DisplayTest, EscIsCheckedByFadeInAndFadeOutOnly) {
  // No release follows, so this press is still the latest key event when the later fades check for
  // it.
  pc::KeyEvent(pc::kScanEsc);
  EXPECT_NO_THROW(intro::FlashFromWhite(1, 2, 0));
  EXPECT_THROW(intro::FadeOut(1, 2, 0), pc::rt::ProgramEnd);
  EXPECT_EQ(pc::rt::ExitCode, 1);
  EXPECT_THROW(intro::FadeInFromBlack(1, 2, 0), pc::rt::ProgramEnd);
}

TEST_F(DisplayTest, ShowAndClearMoveWholeFrames) {
  std::vector<std::uint8_t> frame(intro::kWorkBufferBytes, 0);
  // Neighbouring bytes differ by 7, and the same column one row down by 320 * 7 mod 256 = 192, so
  // a shifted copy fails the comparison.
  for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<std::uint8_t>(i * 7);
  std::uint8_t* display = pc::PhysPtr(pc::kGraphicsMemory);
  display[64000] = 0xEE;  // past the frame
  intro::ShowBuffer(frame.data());
  EXPECT_EQ(std::memcmp(display, frame.data(), 64000), 0);
  EXPECT_EQ(display[64000], 0xEE);
  intro::ClearBuffer(frame.data());
  EXPECT_EQ(std::count(frame.begin(), frame.begin() + 64000, 0), 64000);
  EXPECT_EQ(frame[64000], static_cast<std::uint8_t>(64000 * 7)) << "margin rows are not the frame's";
}

}  // namespace
