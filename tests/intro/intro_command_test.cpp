// The intro executable as a newcomer meets it: its console copy in a file, what it says
// before and after the run, and the outputs and files it cannot use.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr const char* kBlaster = "BLASTER='A220 I7 D1 H5 T6'";

struct Result {
  int code = -1;
  std::string out;  // stdout, a file
  std::string err;
};

std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class IntroCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(data / "tunedata.mod") || !fs::exists(data / "zq1.pcx")) {
      GTEST_SKIP() << "no data files in " << data << " (build the assets target)";
    }
    dir = fs::temp_directory_path() / ("zq-intro-command-" + std::to_string(getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir / "run");
  }
  void TearDown() override { fs::remove_all(dir); }

  // Copies the data files the test wants into the run's directory.
  void Provide(bool song, bool picture) {
    if (song) fs::copy_file(data / "tunedata.mod", dir / "run" / "tunedata.mod");
    if (picture) fs::copy_file(data / "zq1.pcx", dir / "run" / "zq1.pcx");
  }

  // Runs the intro from the test's directory with only `env` of the card variables and
  // without a display; stdout goes to a file, as in a pipe. A run that hangs is killed
  // after two minutes (code 137).
  Result Run(const std::string& env, const std::string& args) {
    const std::string command = "cd " + dir.string() + " && env -u BLASTER -u ULTRASND -u DISPLAY -u WAYLAND_DISPLAY " +
                                env + " timeout -s KILL 120 " + ZQ_INTRO + " " + args + " >out.txt 2>err.txt </dev/null";
    const int status = std::system(command.c_str());
    Result r;
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = Slurp(dir / "out.txt");
    r.err = Slurp(dir / "err.txt");
    return r;
  }

  const fs::path data = fs::path(ZQ_BINARY_DIR) / "data";
  fs::path dir;
};

TEST_F(IntroCommand, ItsCopyInAFileEndsAsTheTextScreen) {
  Provide(true, true);
  const Result r = Run(kBlaster, "--headless --dir run --keys esc@9000");
  EXPECT_EQ(r.code, 1);  // Esc
  const std::vector<std::string> lines = Lines(r.out);
  ASSERT_GE(lines.size(), 4u) << r.out;
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 4),
            (std::vector<std::string>{"Sound Device:5", "Port : 220  IRQ : 7  DMA : 5", "", "Calculating[... ]"}));
  EXPECT_EQ(r.err, "");
}

TEST_F(IntroCommand, AModuleCutShortIsReportedInTheCopyAndOnceOnStderr) {
  Provide(false, true);
  std::string song = Slurp(data / "tunedata.mod");
  song.resize(song.size() - 5000);  // the last sample loses its end
  std::ofstream(dir / "run" / "tunedata.mod", std::ios::binary) << song;
  const Result r = Run(kBlaster, "--headless --dir run --keys esc@9000");
  EXPECT_EQ(r.code, 100);
  const std::string report = "Runtime error 100: Disk read error (tunedata.mod)";
  EXPECT_EQ(Lines(r.out).back(), report) << r.out;
  EXPECT_EQ(r.err, "intro: " + report + "\n");
}

TEST_F(IntroCommand, SaysBeforeTheRunWhyItWillOnlyWait) {
  struct Case {
    std::string env;
    bool song, picture;
    std::vector<std::string> says;
  };
  const Case cases[] = {
      {"", true, true, {"no sound card (BLASTER and ULTRASND are not set"}},
      {"BLASTER=A999", true, true, {"no sound card (BLASTER=\"A999\" names none"}},
      {kBlaster, false, true, {"no tunedata.mod in run: without music"}},
      {kBlaster, true, false, {"no zq1.pcx in run: the intro stops with a run-time error"}},
      {"", false, false, {"no sound card", "no tunedata.mod", "no zq1.pcx"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.env + (c.song ? " song" : "") + (c.picture ? " picture" : ""));
    fs::remove_all(dir / "run");
    fs::create_directories(dir / "run");
    Provide(c.song, c.picture);
    const Result r = Run(c.env, "--headless --dir run --max-seconds 1");
    EXPECT_EQ(r.code, 124);  // the time limit: it waits
    const std::vector<std::string> lines = Lines(r.err);
    ASSERT_EQ(lines.size(), c.says.size()) << r.err;
    for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_NE(lines[i].find(c.says[i]), std::string::npos) << lines[i];
  }
}

TEST_F(IntroCommand, AFifoInPlaceOfADataFileDoesNotHoldTheRun) {
  // The picture: refused as DOS refuses what is no file, at the picture scene.
  Provide(true, false);
  ASSERT_EQ(mkfifo((dir / "run" / "zq1.pcx").c_str(), 0600), 0);
  Result r = Run(kBlaster, "--headless --dir run --keys space@0 --max-seconds 100");
  EXPECT_EQ(r.code, 5) << r.err;
  EXPECT_NE(r.out.find("Runtime error 5: File access denied (zq1.pcx)"), std::string::npos) << r.out;
  // The song: no music, so the intro waits until the time limit powers it off.
  fs::remove_all(dir / "run");
  fs::create_directories(dir / "run");
  Provide(false, true);
  ASSERT_EQ(mkfifo((dir / "run" / "tunedata.mod").c_str(), 0600), 0);
  r = Run(kBlaster, "--headless --dir run --max-seconds 20");
  EXPECT_EQ(r.code, 124);
  EXPECT_NE(r.err.find("tunedata.mod in run is not a regular file"), std::string::npos) << r.err;
}

TEST_F(IntroCommand, ADisplayThatCannotBeOpenedIsSaidAndTheRunGoesHeadless) {
  Provide(true, true);
  // SDL's try at the display loads the D-Bus client library, whose own allocations the
  // leak checker of a sanitizer build would report (as in the window tests).
  const Result r = Run(std::string(kBlaster) + " DISPLAY=:97 ASAN_OPTIONS=detect_leaks=0", "--dir run --keys esc@9000");
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  EXPECT_NE(r.err.find("running headless"), std::string::npos) << r.err;
#if ZQ_WINDOW
  EXPECT_NE(r.err.find("DISPLAY=:97 cannot be opened"), std::string::npos) << r.err;
#endif
}

TEST_F(IntroCommand, TargetsItCannotUseAreRefusedBeforeTheRun) {
  Provide(true, true);
  std::ofstream(dir / "plain") << "a file";
  fs::create_directories(dir / "folder");
  const std::vector<std::string> bad = {
      "--dir missing",              "--dir plain",
      "--trace no/such/trace.txt",  "--trace folder",
      "--record plain",             "--record plain/rec",
  };
  for (const std::string& args : bad) {
    SCOPED_TRACE(args);
    const Result r = Run(kBlaster, "--headless --dir run --keys esc@9000 " + args);
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.out, "");  // nothing ran
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(r.err.find(args.substr(args.find(' ') + 1)), std::string::npos) << r.err;
  }
  // A full device takes the trace but not its lines: the run ends with 74 and one line.
  const Result r = Run(kBlaster, "--headless --dir run --keys esc@9000 --trace /dev/full");
  EXPECT_EQ(r.code, 74);
  EXPECT_EQ(r.err, "intro: cannot write trace file /dev/full: No space left on device\n");
}

}  // namespace
