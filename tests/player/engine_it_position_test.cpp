// IT songs timed by Impulse Tracker's commands of the song's position and timing: speed,
// tempo and its slides, jumps, breaks to a row given in hex, loops and row delays, as the
// engine's first pass measures them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "engine_timeline.h"
#include "it_fixture.h"

namespace {

namespace fs = std::filesystem;
using fixture::ItCell;

struct Case {
  const char* what;
  std::vector<std::uint8_t> orders;
  int patterns;
  std::vector<ItCell> cells;  // of pattern 0 unless a cell's row is 100 + r: pattern 1's row r
  // A row lasts speed x 2.5 / tempo seconds: 6 x 2.5 / 125 = 0.12, so 64 rows take 7.68; at speed
  // 3 and tempo 150 they take 3.2. A negative value leaves the time unchecked.
  double seconds;             // of the first pass
  // A row held by a delay counts once, while a row replayed by a loop counts each time: rows 0 to
  // 3 played three times, then 4 to 63, give 12 + 60 = 72.
  std::size_t rows;           // row starts of the first pass
  std::vector<std::pair<std::size_t, std::string>> rowsAt;  // row start index: "order:row tempo"
};

enginetest::MeasuredFile Measure(const Case& c, const fs::path& dir) {
  fixture::ItFile it;
  it.orders = c.orders;
  it.patterns.assign(static_cast<std::size_t>(c.patterns), fixture::ItPattern{});
  for (ItCell cell : c.cells) {
    // The patterns have 64 rows, so 100 can mark the second one: row 105 becomes row 5 of pattern
    // 1.
    const int pattern = cell.row >= 100 ? 1 : 0;
    cell.row %= 100;
    it.patterns[static_cast<std::size_t>(pattern)].cells.push_back(cell);
  }
  const fixture::Bytes bytes = it.Build();
  // The temporary stream closes at the end of this statement, so the file is complete before
  // MeasureFile opens it.
  std::ofstream(dir / "song.it", std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return enginetest::MeasureFile(dir.string(), "song.it", true, player::RuleSet::Tracker);
}

TEST(ItPosition, CommandsOfPositionAndTiming) {
  constexpr int A = 1, B = 2, C = 3, S = 19, T = 20;
  // The tempo slide acts on the five ticks after a row's first: T14 takes 125 to 125 + 5 x 4 =
  // 145, which the next row start shows; T00 repeats it to 165, and T05 takes off 25, leaving 140.
  const Case cases[] = {
      {"the header's speed 6 and tempo 125", {0, 255}, 1, {}, 7.68, 64, {{63, "0:63 125"}}},
      {"A03 and T96 (150)", {0, 255}, 1, {ItCell{0, 0, -1, -1, -1, A, 3}, ItCell{0, 1, -1, -1, -1, T, 0x96}}, 3.2, 64,
       {{1, "0:1 150"}}},
      {"A00 is ignored", {0, 255}, 1, {ItCell{0, 0, -1, -1, -1, A, 0}}, 7.68, 64, {}},
      {"T1x slides up after the first tick, T00 again, T0x down",
       {0, 255},
       1,
       {ItCell{0, 0, -1, -1, -1, T, 0x14}, ItCell{1, 0, -1, -1, -1, T, 0x00}, ItCell{2, 0, -1, -1, -1, T, 0x05}},
       -1,
       64,
       {{1, "0:1 145"}, {2, "0:2 165"}, {3, "0:3 140"}}},
      {"Cxx breaks to a row in hex", {0, 1, 255}, 2, {ItCell{0, 0, -1, -1, -1, C, 0x10}}, 0.12 * 49, 49,
       {{1, "1:16 125"}}},
      {"Bxx with Cxx: that order at that row", {0, 1, 0, 255}, 2,
       {ItCell{0, 0, -1, -1, -1, B, 2}, ItCell{0, 1, -1, -1, -1, C, 5}}, 0.12 * 60, 60, {{1, "2:5 125"}}},
      {"SB0 .. SB2 plays the loop three times", {0, 255}, 1,
       {ItCell{0, 0, -1, -1, -1, S, 0xB0}, ItCell{3, 0, -1, -1, -1, S, 0xB2}}, 0.12 * 72, 72,
       {{4, "0:0 125"}, {12, "0:4 125"}}},
      {"SE2 holds its row for two more", {0, 255}, 1, {ItCell{0, 0, -1, -1, -1, S, 0xE2}}, 7.68 + 0.24, 64,
       {{1, "0:1 125"}}},
  };
  // The process id keeps test processes running at the same time from writing the same song.it.
  const fs::path dir = fs::temp_directory_path() / ("zq-it-position-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const enginetest::MeasuredFile m = Measure(c, dir);
    ASSERT_TRUE(m.loaded) << m.loadStatus;
    ASSERT_TRUE(m.pass.ended);
    if (c.seconds >= 0) {
      EXPECT_NEAR(m.pass.seconds, c.seconds, 1e-6);
    }
    EXPECT_EQ(m.pass.rows.size(), c.rows);
    for (const auto& [index, expected] : c.rowsAt) {
      // Ends the test before an index past the measured rows is read.
      ASSERT_LT(index, m.pass.rows.size());
      const player::RowStart& r = m.pass.rows[index];
      EXPECT_EQ(std::to_string(r.order) + ":" + std::to_string(r.row) + " " + std::to_string(r.tempo), expected)
          << "row start " << index;
    }
  }
  fs::remove_all(dir);
}

}  // namespace
