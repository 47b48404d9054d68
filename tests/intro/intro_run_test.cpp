// The intro executable started in the data directory, as a user starts it: with the MOD
// and with the S3M song, through the Sound Blaster 16 and the UltraSound.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Case {
  const char* name;
  const char* song;  // copied in as "tunedata.mod"
  const char* variable;
  const char* value;
};

// How the test's name shows its case.
void PrintTo(const Case& c, std::ostream* out) { *out << c.song << " with " << c.variable << "=" << c.value; }

class IntroRun : public ::testing::TestWithParam<Case> {};

// Reads trace lines of the form "milliseconds event argument" and keeps the scene events: "1200
// scene 4" sets `times["scene 4"]` to 1200 and appends "4" to `order`. A repeated scene would
// overwrite its time but appear twice in `order`, so the caller's comparison would catch it.
std::map<std::string, long> SceneTimes(const fs::path& trace, std::vector<std::string>& order) {
  std::map<std::string, long> times;
  std::ifstream in(trace);
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    long ms = 0;
    std::string event, arg;
    words >> ms >> event >> arg;
    if (event == "scene") {
      times["scene " + arg] = ms;
      order.push_back(arg);
    }
  }
  return times;
}

TEST_P(IntroRun, ExitsAfterSceneSixWithTheScenesOnTheSong) {
  const Case c = GetParam();
  const fs::path data = fs::path(ZQ_BINARY_DIR) / "data";
  if (!fs::exists(data / c.song)) GTEST_SKIP() << "no " << c.song << " in " << data;
  const fs::path dir = fs::temp_directory_path() / ("zq-intro-run-" + std::to_string(getpid()));
  fs::create_directories(dir);
  // The directory is named after the process alone, so cases run in one process share it;
  // overwriting replaces what a case that stopped early left there.
  fs::copy_file(data / c.song, dir / "tunedata.mod", fs::copy_options::overwrite_existing);
  fs::copy_file(data / "zq1.pcx", dir / "zq1.pcx", fs::copy_options::overwrite_existing);
  // Both card variables are removed first, so the case's card is the only one set. The space typed
  // at time 0 stays unread and ends the wait in scene 6, which gives exit code 0.
  const std::string command = "cd " + dir.string() + " && env -u BLASTER -u ULTRASND " + c.variable + "='" + c.value +
                              "' " + ZQ_INTRO + " --headless --keys space@0 --max-seconds 120" +
                              " --trace trace.txt >out.txt 2>&1";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  std::vector<std::string> order;
  auto times = SceneTimes(dir / "trace.txt", order);
  EXPECT_EQ(order, (std::vector<std::string>{"1", "2", "3", "4", "5", "6"}));
  // The order of the scenes and the exit code are already checked here, so a skip gives up the
  // timing comparison only.
  if (std::string(ZQ_MODPLAY).empty()) {
    fs::remove_all(dir);
    GTEST_SKIP() << "modplay is not built (it comes with the window host, -DZQ_WINDOW=ON): the scene times are not "
                    "compared with the song's timeline";
  }

  // The song's own clock gives when it reaches order 2, 3 and 4 at row 56: the scenes
  // that wait for those positions start as far apart as the positions are.
  const std::string timeline = (dir / "timeline.txt").string();
  ASSERT_EQ(std::system((std::string(ZQ_MODPLAY) + " --device sb16 --wav " + (dir / "s.wav").string() +
                         " --timeline " + timeline + " " + (dir / "tunedata.mod").string())
                            .c_str()),
            0);
  std::map<int, long> reached;
  std::ifstream in(timeline);
  for (long ms, o, r; in >> ms >> o >> r;) {
    // Only the first arrival at row 56 of an order counts; later lines for the same position are
    // ignored.
    if (r == 56 && !reached.count(static_cast<int>(o))) reached[static_cast<int>(o)] = ms;
  }
  ASSERT_TRUE(reached.count(2) && reached.count(3) && reached.count(4));
  // Differences are compared because the two clocks need not start together. If the song reached
  // order 2 at 20000 ms and order 3 at 27000 ms, scenes 4 and 5 would have to start 7000 ms apart,
  // give or take 40.
  EXPECT_NEAR(static_cast<double>(times["scene 5"] - times["scene 4"]), static_cast<double>(reached[3] - reached[2]), 40);
  EXPECT_NEAR(static_cast<double>(times["scene 6"] - times["scene 5"]), static_cast<double>(reached[4] - reached[3]), 40);
  fs::remove_all(dir);
}

// Each song runs on each card, and since both are copied in under one name, the file name tells
// the intro nothing about the format.
INSTANTIATE_TEST_SUITE_P(Songs, IntroRun,
                         ::testing::Values(Case{"ModOnSb16", "tunedata.mod", "BLASTER", "A220 I7 D1 H5 T6"},
                                           Case{"ModOnUltraSound", "tunedata.mod", "ULTRASND", "240,3,3,11,5"},
                                           Case{"S3mOnSb16", "tunedata.s3m", "BLASTER", "A220 I7 D1 H5 T6"},
                                           Case{"S3mOnUltraSound", "tunedata.s3m", "ULTRASND", "240,3,3,11,5"}),
                         [](const ::testing::TestParamInfo<Case>& p) { return std::string(p.param.name); });

}  // namespace
