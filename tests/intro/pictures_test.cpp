// The lens scene's tables and progress bar, the picture file and its decoder, the fire
// and the lens.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "intro/fire.h"
#include "intro/globals.h"
#include "intro/lens.h"
#include "intro/pcx.h"
#include "intro/tables.h"
#include "machine_fixture.h"
#include "pc/heap.h"
#include "pc/memory.h"
#include "pc/runtime.h"
#include "pc/time.h"
#include "pc/vga.h"

namespace {

using introtest::Rgb;

// Each test boots a simulated machine with a temporary directory of its own and two heap buffers,
// then calls the intro's routines directly and checks what they leave in memory, the DAC, the
// console and the machine's clock. The helper functions build picture files in memory; a test
// either copies one into the picture buffer or writes it to disk for the reader to load. The
// routines under test share global buffers, tables and a random seed, so tests fill in what they
// depend on first. The sine and lens tables, for instance, are checked only after the
// precalculation has run.
class Pictures : public ::testing::Test {
 protected:
  introtest::RecordingHost host;
  std::filesystem::path dir;

  void SetUp() override {
    // The process id and test name keep test processes that run at the same time out of each
    // other's files.
    dir = std::filesystem::temp_directory_path() /
          ("pictures_test_" + std::to_string(::getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir);
    pc::MachineConfig cfg;
    cfg.directory = dir.string();
    introtest::PowerOnWith(cfg, &host);
    // The machine must be on before this point, since both blocks come from its heap.
    intro::WorkBuffer = static_cast<std::uint8_t*>(pc::GetMem(intro::kWorkBufferBytes));
    intro::PictureData = static_cast<std::uint8_t*>(pc::GetMem(intro::kFrameBytes));
    // Only the work buffer is cleared. The fire generator test relies on this when it expects a
    // zero just past the last seed, while tests that decode a picture fill PictureData themselves.
    std::fill_n(intro::WorkBuffer, intro::kWorkBufferBytes, 0);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  // Replaces any earlier file of that name. It is the name the reader's error message is later
  // searched for.
  void WriteFile(const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(dir / "zq1.pcx", std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
};

// A picture file: a header, the encoded pixels, the marker and a palette whose bytes are
// given by `paletteByte(i)`.
std::vector<std::uint8_t> PcxFile(const std::vector<std::uint8_t>& pixels,
                                  std::uint8_t (*paletteByte)(int) = [](int i) {
                                    return static_cast<std::uint8_t>(i);
                                  }) {
  std::vector<std::uint8_t> file;
  file.reserve(128 + pixels.size() + 769);
  // The header holds no meaningful fields, so decoding can succeed only if it is skipped unread.
  // Taken as pixel data, 0xEE would be a run byte for 46 pixels and would spoil the picture.
  file.assign(128, 0xEE);
  file.insert(file.end(), pixels.begin(), pixels.end());
  file.push_back(0x0C);
  for (int i = 0; i < 768; ++i) file.push_back(paletteByte(i));
  return file;
}

// Runs of 63 pixels of `value` (and one shorter run) covering `count` pixels.
void AppendRuns(std::vector<std::uint8_t>& out, int count, std::uint8_t value) {
  while (count > 0) {
    // A run byte keeps its count in the low six bits, so 63 is the longest run. For 64000 pixels
    // this gives 1015 full runs (63945 pixels) and one of 55, or 2032 bytes.
    const int n = std::min(count, 63);
    out.push_back(static_cast<std::uint8_t>(0xC0 | n));
    out.push_back(value);
    count -= n;
  }
}

TEST_F(Pictures, SineTableIsTwoPeriodsOfAmplitudeSixty) {
  intro::Precalculate();
  // These are 60 * sin(2 * pi * i / 128) rounded to nearest, not truncated: entry 1 is 2.94 and
  // becomes 3, entry 6 is 17.4 and becomes 17.
  const std::int16_t first[] = {0, 3, 6, 9, 12, 15, 17, 20, 23, 26, 28, 31, 33, 36, 38, 40, 42};
  for (int i = 0; i < 17; ++i) EXPECT_EQ(intro::SineTable[i], first[i]) << i;
  EXPECT_EQ(intro::SineTable[32], 60);
  EXPECT_EQ(intro::SineTable[96], -60);
  for (int i : {64, 128, 192, 256}) EXPECT_EQ(intro::SineTable[i], 0) << i;
  for (int i = 0; i < 128; ++i) EXPECT_EQ(intro::SineTable[i + 128], intro::SineTable[i]) << i;
}

TEST_F(Pictures, LensMapIsTheProjectedHemisphere) {
  intro::Precalculate();
  struct Case {
    int dx, dy, value;
  };
  // The map is indexed column first, unlike the row-major work buffer. The displacement is 0 at
  // the centre (40, 40), grows towards the rim and is 0 again outside it, as at (40, 10) and in
  // the corner.
  for (Case c : {Case{40, 40, 0}, Case{0, 40, 17}, Case{40, 16, 20}, Case{40, 64, 20},
                 Case{40, 10, 0}, Case{0, 0, 0}}) {
    EXPECT_EQ(intro::LensMap[c.dx][c.dy], c.value) << c.dx << "," << c.dy;
  }
  // Both start outside the possible range, so a map of nothing but zeros fails the checks below.
  int lowestRow = 80, highestRow = -1;
  for (int dx = 0; dx < 80; ++dx) {
    for (int dy = 0; dy < 80; ++dy) {
      const int v = intro::LensMap[dx][dy];
      ASSERT_GE(v, 0);
      ASSERT_LE(v, 20);
      if (v != 0) {
        lowestRow = std::min(lowestRow, dy);
        highestRow = std::max(highestRow, dy);
      }
    }
  }
  EXPECT_EQ(lowestRow, 16);
  EXPECT_EQ(highestRow, 64);
}

TEST_F(Pictures, ProgressBarEndsWithThreeDotsAndOneBlank) {
  intro::Precalculate();
  std::string row4;
  for (int column = 0; column < 18; ++column) {
    // A text cell is two bytes, character then attribute, hence the factor of 2. Row 3 counts from
    // zero, so it is the fourth row.
    row4 += static_cast<char>(pc::Peek8(pc::kTextMemory + static_cast<std::uint32_t>((3 * 80 + column) * 2)));
  }
  EXPECT_EQ(row4, "Calculating[... ] ");
  // The empty bar first, on the fourth row; the terminal mirror then redraws the line as
  // each dot appears (a dot written again changes nothing and is not redrawn).
  EXPECT_EQ(host.console, "\r\n\r\n\r\nCalculating[    ]\r\n");
  EXPECT_EQ(host.changedLines,
            (std::vector<std::string>{"Calculating[.   ]", "Calculating[..  ]", "Calculating[... ]"}));
}

TEST_F(Pictures, DecoderRunRulesAndPaletteShift) {
  // C1 07: one pixel 7; C0 xx: nothing; BF: a literal; FF 05: 63 pixels; C3 42: three.
  std::vector<std::uint8_t> pixels = {0xC1, 0x07, 0xC0, 0x99, 0xBF, 0xFF, 0x05, 0xC3, 0x42};
  // The bytes above already give 1 + 0 + 1 + 63 + 3 = 68 pixels, and the runs supply the rest of
  // the frame.
  AppendRuns(pixels, 64000 - 68, 0x11);
  // The 8-bit components lose their low two bits: 255 becomes 63, 3 becomes 0 and 128 becomes 32.
  // The last byte is 0x80 | 63 = 191 and becomes 47.
  std::vector<std::uint8_t> file = PcxFile(pixels, [](int i) {
    return static_cast<std::uint8_t>(i == 0 ? 255 : i == 1 ? 3 : i == 2 ? 128 : 0x80 | (i & 0x3F));
  });
  file.insert(file.end(), 768, 0xFC);  // trailing bytes: the palette is not counted from the end
  std::copy(file.begin(), file.end(), intro::PictureData);

  // The one extra byte is a guard that shows a write past the frame.
  std::vector<std::uint8_t> target(64001, 0xAA);
  std::uint8_t palette[768] = {};
  intro::DecodePcx(false, intro::PictureData, target.data(), palette);
  EXPECT_EQ(target[0], 0x07);
  EXPECT_EQ(target[1], 0xBF);
  for (int i = 2; i < 65; ++i) ASSERT_EQ(target[i], 0x05) << i;
  EXPECT_EQ(target[65], 0x42);
  EXPECT_EQ(target[67], 0x42);
  EXPECT_EQ(target[68], 0x11);
  EXPECT_EQ(target[63999], 0x11);
  EXPECT_EQ(target[64000], 0xAA);
  EXPECT_EQ(palette[0], 63);
  EXPECT_EQ(palette[1], 0);
  EXPECT_EQ(palette[2], 32);
  EXPECT_EQ(palette[767], (0x80 | (767 & 0x3F)) >> 2);
}

TEST_F(Pictures, RunCrossingTheLastPixelIsCutAtTheFrameEnd) {
  std::vector<std::uint8_t> pixels;
  AppendRuns(pixels, 63990, 0x01);
  pixels.push_back(0xFF);  // 63 pixels of 9 where only 10 are left
  pixels.push_back(0x09);
  // A constant palette exposes a wrong start: reading from the marker would make the first
  // component 0x0C >> 2 = 3 instead of 0x10.
  const std::vector<std::uint8_t> file = PcxFile(pixels, [](int) { return std::uint8_t{0x40}; });
  std::copy(file.begin(), file.end(), intro::PictureData);
  // An uncut run would end at 63990 + 63 = 64053. The spare bytes keep such an overrun inside the
  // vector, where the check on pixel 64000 reports it.
  std::vector<std::uint8_t> target(64100, 0xAA);
  std::uint8_t palette[768] = {};
  intro::DecodePcx(false, intro::PictureData, target.data(), palette);
  EXPECT_EQ(target[63989], 0x01);
  for (int i = 63990; i < 64000; ++i) EXPECT_EQ(target[i], 0x09) << i;
  EXPECT_EQ(target[64000], 0xAA);
  // The palette comes right after the cut run's value byte and the marker.
  EXPECT_EQ(palette[0], 0x10);
  EXPECT_EQ(palette[767], 0x10);
}

TEST_F(Pictures, PaletteLoadingWaitsForTheNextRetraceAndFillsTheDac) {
  std::vector<std::uint8_t> pixels;
  AppendRuns(pixels, 64000, 0x00);
  const std::vector<std::uint8_t> file = PcxFile(pixels, [](int i) { return static_cast<std::uint8_t>(i * 4); });
  std::copy(file.begin(), file.end(), intro::PictureData);
  std::uint8_t palette[768] = {};

  // A recognisable entry that has to survive the first decode, because with false the palette goes
  // to the array and not to the DAC.
  introtest::WriteDac(5, 1, 2, 3);
  intro::DecodePcx(false, intro::PictureData, pc::PhysPtr(pc::kGraphicsMemory), palette);
  EXPECT_EQ(introtest::ReadDac(5), (Rgb{1, 2, 3}));
  EXPECT_EQ(palette[15], 15 * 4 >> 2);

  // Started inside a retrace, the load lets it pass and waits for the next one.
  const pc::Nanos firstRetrace = pc::kFramePeriod - pc::kRetraceLength;
  // The retrace takes up the end of each frame period, so this moment lies just inside the first
  // one. The calls above must not have used up more machine time than that.
  pc::AdvanceTo(firstRetrace + 10 * pc::kMicrosecond);
  ASSERT_TRUE(pc::InRetrace());
  intro::DecodePcx(true, intro::PictureData, pc::PhysPtr(pc::kGraphicsMemory), palette);
  // The 768 writes (a bus cycle each) begin as the next retrace does.
  EXPECT_GT(pc::Now(), firstRetrace + pc::kFramePeriod + 768 * pc::kPortAccessCost);
  // The margin of 32 port accesses above the 768 writes leaves room for the index write and the
  // polling, but not for a palette load that starts late.
  EXPECT_LT(pc::Now(), firstRetrace + pc::kFramePeriod + 800 * pc::kPortAccessCost);
  for (int c : {0, 5, 100, 255}) {
    // Multiplying by 4 wraps at 256 and the shift undoes it, so component i ends as i mod 64.
    // Entry 100 starts at component 300 and reads 44, 45, 46.
    const auto v = static_cast<std::uint8_t>((c * 3 * 4 & 0xFF) >> 2);
    const auto g = static_cast<std::uint8_t>(((c * 3 + 1) * 4 & 0xFF) >> 2);
    const auto b = static_cast<std::uint8_t>(((c * 3 + 2) * 4 & 0xFF) >> 2);
    EXPECT_EQ(introtest::ReadDac(c), (Rgb{v, g, b})) << c;
  }
}

// A complete valid file of exactly `size` bytes: literals and runs of three.
std::vector<std::uint8_t> ValidFileOfSize(std::uint32_t size) {
  // The fixed parts are the 128-byte header and the marker with its 768 palette bytes. A size of
  // 64000 leaves 63103 data bytes: 897 runs (1794 bytes, 2691 pixels) and 61309 literals, 64000
  // pixels in all. The split works for 42667 to 64000 data bytes; with fewer, the resize below
  // would cut off runs.
  const int data = static_cast<int>(size) - 128 - 769;
  const int runs = 64000 - data;  // literals + 2 * runs = data, literals + 3 * runs = 64000
  std::vector<std::uint8_t> pixels;
  for (int i = 0; i < runs; ++i) {
    pixels.push_back(0xC3);
    pixels.push_back(0x2A);
  }
  pixels.resize(static_cast<std::size_t>(data), 0x15);
  return PcxFile(pixels);
}

TEST_F(Pictures, ReadPictureTakesTheWholeFileOrEndsWithAnIoError) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> file;
    bool present;
    int exitCode;
  };
  // The file is complete and valid apart from its length, so the extra byte alone must cause the
  // error.
  std::vector<std::uint8_t> tooLong = ValidFileOfSize(64000);
  tooLong.push_back(0);
  std::vector<std::uint8_t> noPalette = ValidFileOfSize(64000);
  noPalette.pop_back();
  std::vector<std::uint8_t> halfPixels(128 + 500, 0x01);
  // The pixels stop short of a full frame, so the decoder still needs the value byte that the
  // final 0xC5 announces.
  std::vector<std::uint8_t> runWithoutValue(128 + 63000, 0x01);
  runWithoutValue.back() = 0xC5;
  // The smallest file is 1016 pairs of FF FF, each a run of 63, with the last one cut to 55 pixels
  // at the frame end.
  const Case cases[] = {
      {"largest valid file", ValidFileOfSize(64000), true, 0},
      {"smallest valid file", PcxFile(std::vector<std::uint8_t>(2032, 0xFF)), true, 0},
      {"missing file", {}, false, pc::rt::kFileNotFound},
      {"longer than the buffer", tooLong, true, pc::rt::kDiskReadError},
      {"palette cut short", noPalette, true, pc::rt::kDiskReadError},
      {"pixels cut short", halfPixels, true, pc::rt::kDiskReadError},
      {"run without its value byte", runWithoutValue, true, pc::rt::kDiskReadError},
      {"empty file", {}, true, pc::rt::kDiskReadError},
      {"header only", std::vector<std::uint8_t>(128, 0), true, pc::rt::kDiskReadError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Without this, the missing-file case would find the file of the case before it.
    std::filesystem::remove(dir / "zq1.pcx");
    if (c.present) WriteFile(c.file);
    // Overwrites the previous picture, whose leftover bytes could otherwise complete a file that
    // was cut short.
    std::fill_n(intro::PictureData, intro::kFrameBytes, 0x77);
    host.console.clear();
    // A read error ends the program rather than returning, so the call runs as a program of its
    // own and the exit code carries the result.
    const int code = pc::rt::RunProgram([] { intro::ReadPicture(); });
    EXPECT_EQ(code, c.exitCode);
    if (c.exitCode == 0) {
      EXPECT_TRUE(std::equal(c.file.begin(), c.file.end(), intro::PictureData));
      std::uint8_t palette[768];
      std::vector<std::uint8_t> target(64000);
      intro::DecodePcx(false, intro::PictureData, target.data(), palette);
      EXPECT_EQ(palette[767], 767 % 256 >> 2);
    } else {
      EXPECT_NE(host.console.find("zq1.pcx"), std::string::npos) << host.console;
    }
    pc::rt::ResetRuntime();
  }
}

TEST_F(Pictures, FireGeneratorStartsWithTheKnownValues) {
  // The expected values hold only for a generator still at its program-start seed. The arguments
  // are the first and last column, both included, and the row.
  intro::FireSeed(0, 5, 200);
  const std::uint8_t* seeds = intro::WorkBuffer + 200 * 320;
  EXPECT_EQ(std::vector<std::uint8_t>(seeds, seeds + 6), (std::vector<std::uint8_t>{0, 3, 94, 22, 30, 73}));
  EXPECT_EQ(seeds[6], 0);  // inclusive range, no further
}

TEST_F(Pictures, FireStepAveragesCoolsAndWrapsAtRowEnds) {
  struct Case {
    const char* what;
    // The step adds the pixel itself and the three below it (offsets 319, 320 and 321), divides by
    // 4 and takes one off without going below zero. A sum of 7 gives 1 - 1 = 0, a sum of 8 gives 2
    // - 1 = 1, and 1020 gives 254.
    std::vector<std::pair<int, std::uint8_t>> inputs;  // offsets from pixel (x, 150)
    int x;
    std::uint8_t expected;
  };
  const Case cases[] = {
      {"sum below eight dies out", {{0, 7}}, 10, 0},
      {"sum of eight keeps one", {{0, 2}, {319, 2}, {320, 2}, {321, 2}}, 10, 1},
      {"full heat", {{0, 255}, {319, 255}, {320, 255}, {321, 255}}, 10, 254},
      {"left edge reads the row's last pixel", {{319, 40}}, 0, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::fill_n(intro::WorkBuffer, intro::kWorkBufferBytes, 0);
    const int p = 150 * 320 + c.x;
    for (auto [offset, value] : c.inputs) intro::WorkBuffer[p + offset] = value;
    intro::FireStep(c.x, c.x, 150, 150);
    EXPECT_EQ(intro::WorkBuffer[p], c.expected);
  }
  // x = 320 is the first pixel of the next row.
  std::fill_n(intro::WorkBuffer, intro::kWorkBufferBytes, 0);
  // The pixel is its own only input here: 80 / 4 - 1 = 19.
  intro::WorkBuffer[151 * 320] = 80;
  intro::FireStep(320, 320, 150, 150);
  EXPECT_EQ(intro::WorkBuffer[151 * 320], 19);
}

std::vector<std::uint8_t> BurnFrames(int frames, std::uint8_t margin, std::uint8_t above) {
  std::fill_n(intro::WorkBuffer, 150 * 320, above);
  std::fill_n(intro::WorkBuffer + 150 * 320, intro::kWorkBufferBytes - 150 * 320, 0);
  // Row 200, the seed row, stays zero, and only the rows below it take the margin value.
  std::fill_n(intro::WorkBuffer + 201 * 320, intro::kWorkBufferBytes - 201 * 320, margin);
  // Restarting the generator makes every call burn the same sequence, so two results can be
  // compared byte for byte.
  intro::fireSeed = 0;
  for (int i = 0; i < frames; ++i) {
    // Column 320 is really the first pixel of row 201. The pixel at (319, 199) reads it as its
    // lower right neighbour, so seeding it each frame keeps the margin value out of the visible
    // rows.
    intro::FireSeed(0, 320, 200);
    intro::FireStep(0, 320, 150, 200);
  }
  // Only the 200 visible rows are returned; the seed row and the margin are left out of
  // comparisons.
  return std::vector<std::uint8_t>(intro::WorkBuffer, intro::WorkBuffer + 64000);
}

TEST_F(Pictures, FireRowsAfterTwoHundredFrames) {
  const std::vector<std::uint8_t> frame = BurnFrames(200, 0, 0x5A);
  auto row = [&](int y) { return std::vector<std::uint8_t>(frame.begin() + y * 320, frame.begin() + y * 320 + 320); };
  struct Case {
    int y, low, high;
  };
  for (Case c : {Case{199, 13, 87}, Case{180, 12, 23}, Case{170, 0, 7}}) {
    const std::vector<std::uint8_t> r = row(c.y);
    EXPECT_EQ(*std::min_element(r.begin(), r.end()), c.low) << c.y;
    EXPECT_EQ(*std::max_element(r.begin(), r.end()), c.high) << c.y;
  }
  const std::vector<std::uint8_t> r199 = row(199);
  double mean = 0;
  for (std::uint8_t v : r199) mean += v;
  mean /= 320;
  EXPECT_NEAR(mean, 53, 1.5);
  // Each step cools, so the heat dies out before it climbs this far.
  for (int y = 150; y <= 165; ++y) {
    const std::vector<std::uint8_t> r = row(y);
    EXPECT_TRUE(std::all_of(r.begin(), r.end(), [](std::uint8_t v) { return v == 0; })) << y;
  }
  EXPECT_TRUE(std::all_of(frame.begin(), frame.begin() + 150 * 320, [](std::uint8_t v) { return v == 0x5A; }));
  // The margin rows never reach the visible ones.
  EXPECT_EQ(BurnFrames(200, 0xFF, 0x5A), frame);
}

TEST_F(Pictures, FireFadeOutDarkensAllButEntryZeroOverSixtyFourFrames) {
  introtest::WriteDac(0, 10, 20, 30);
  introtest::WriteDac(1, 63, 63, 63);
  // The green component is already 0 and must stay there instead of wrapping round.
  introtest::WriteDac(255, 5, 0, 63);
  // Starts the fade partway through a frame, which is why the count below may be off by one.
  pc::AdvanceTo(5 * pc::kMillisecond);
  const pc::Nanos start = pc::Now();
  intro::FireFadeOut();
  EXPECT_EQ(introtest::ReadDac(0), (Rgb{10, 20, 30}));
  EXPECT_EQ(introtest::ReadDac(1), (Rgb{0, 0, 0}));
  EXPECT_EQ(introtest::ReadDac(255), (Rgb{0, 0, 0}));
  const double frames = static_cast<double>(pc::Now() - start) / static_cast<double>(pc::kFramePeriod);
  EXPECT_NEAR(frames, 64, 1);
  // The fire went on burning into display memory.
  const std::uint8_t* screen = pc::PhysPtr(pc::kGraphicsMemory);
  // Row 199 lies directly above the seeds, where the fire is hottest.
  EXPECT_TRUE(std::any_of(screen + 199 * 320, screen + 200 * 320, [](std::uint8_t v) { return v != 0; }));
}

TEST_F(Pictures, LensSamplesThePictureInsideItsSquare) {
  intro::Precalculate();
  // A pixel sampled at (x + d, y - d) differs from its own value by -24 * d mod 256, which is zero
  // only for multiples of 32. The map stops at 20, so every real displacement shows.
  auto picture = [](int x, int y) { return static_cast<std::uint8_t>((x * 7 + y * 31) & 0xFF); };
  struct Case {
    int x0, y0;
  };
  // At (185, 130) the square reaches row 209, below the frame. The map is nonzero only in its rows
  // 16 to 64, so the displaced pixels end at row 194 and the margin must stay untouched.
  for (Case c : {Case{125, 70}, Case{65, 10}, Case{185, 130}}) {
    SCOPED_TRACE(std::to_string(c.x0) + "," + std::to_string(c.y0));
    for (int y = 0; y < 200; ++y) {
      for (int x = 0; x < 320; ++x) intro::WorkBuffer[y * 320 + x] = picture(x, y);
    }
    std::fill(intro::WorkBuffer + 64000, intro::WorkBuffer + intro::kWorkBufferBytes, std::uint8_t{0xEE});
    intro::LensApply(c.x0, c.y0);
    for (int y = 0; y < 200; ++y) {
      for (int x = 0; x < 320; ++x) {
        const int dx = x - c.x0, dy = y - c.y0;
        const bool inside = dx >= 0 && dx < 80 && dy >= 0 && dy < 80;
        const int d = inside ? intro::LensMap[dx][dy] : 0;
        // The lens works in place, yet each pixel must match the picture as it was before the
        // call. A sample taken from a pixel already replaced would fail here.
        ASSERT_EQ(intro::WorkBuffer[y * 320 + x], picture(x + d, y - d)) << x << "," << y;
      }
    }
    EXPECT_TRUE(std::all_of(intro::WorkBuffer + 64000, intro::WorkBuffer + intro::kWorkBufferBytes,
                            [](std::uint8_t v) { return v == 0xEE; }));
  }
  // The sample points of the starting position.
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) intro::WorkBuffer[y * 320 + x] = picture(x, y);
  }
  intro::LensApply(125, 70);
  // The lens centre, map entry (40, 40), has no displacement. The left edge at (0, 40) has 17, so
  // it shows the pixel 17 to the right and 17 up.
  EXPECT_EQ(intro::WorkBuffer[110 * 320 + 165], picture(165, 110));
  EXPECT_EQ(intro::WorkBuffer[110 * 320 + 125], picture(142, 93));
}

}  // namespace
