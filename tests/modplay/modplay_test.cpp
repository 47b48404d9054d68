// modplay from its command line: options, the checks of bad files, and whole runs that
// show the end of the first pass, the passes, the timeline and the WAV.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "options.h"
#include "songcheck.h"

namespace {

namespace fs = std::filesystem;

TEST(ModplayOptions, Parses) {
  modplay::Options o;
  std::string error;
  ASSERT_TRUE(modplay::ParseOptions(
      {"--device", "sb16", "--wav", "out.wav", "--loops", "2", "--gain", "-8", "song.mod"}, o, error));
  EXPECT_EQ(o.gainDb, -8.0);
  EXPECT_EQ(o.device, modplay::Device::Sb16);
  EXPECT_EQ(o.wav, "out.wav");
  EXPECT_EQ(o.loops, 2);
  EXPECT_EQ(o.file, "song.mod");
  modplay::Options d;
  ASSERT_TRUE(modplay::ParseOptions({"x.s3m"}, d, error));
  EXPECT_EQ(d.device, modplay::Device::Gus);
  EXPECT_EQ(modplay::DeviceVariable(modplay::Device::GusPit).second, "240,3,3,11");
  EXPECT_EQ(modplay::DeviceVariable(modplay::Device::SbPro).second, "A220 I5 D1 T3");
}

TEST(ModplayOptions, RefusesBadArgumentsNamingTheLimitOrTheClash) {
  struct Case {
    std::vector<std::string> args;
    std::string says;
  };
  const Case bad[] = {
      {{}, "no file"},
      {{"--device", "adlib", "a.mod"}, "gus, gus-pit, sb, sbpro or sb16"},
      {{"--device"}, "needs a value"},
      {{"--seconds", "0", "a.mod"}, "above 0 and up to 86400"},
      {{"--seconds", "86401", "a.mod"}, "above 0 and up to 86400"},
      {{"--seconds", "ten", "a.mod"}, "not \"ten\""},
      {{"--loops", "1.5", "a.mod"}, "from 1 to 1000"},
      {{"--gain", "-100", "a.mod"}, "from -60 to 20"},
      {{"--gain", "6dB", "a.mod"}, "from -60 to 20"},
      {{"--bogus", "a.mod"}, "unknown option"},
      {{"a.mod", "b.mod"}, "only one file"},
      {{"--info", "--wav", "x.wav", "a.mod"}, "cannot go with --wav"},
      {{"--info", "--timeline", "t.txt", "a.mod"}, "cannot go with --timeline"},
      {{"--info", "--loops", "2", "a.mod"}, "cannot go with --loops"},
      {{"--seconds", "5", "--loops", "2", "a.mod"}, "cannot go together"},
  };
  for (const Case& c : bad) {
    modplay::Options o;
    std::string error;
    EXPECT_FALSE(modplay::ParseOptions(c.args, o, error)) << c.says;
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
  }
}

// A small 4-channel M.K. module: `orders` patterns in order, each row with a note on
// channel 0 for the first rows; `effects` puts an effect (row, effect, param) into a pattern.
struct Effect {
  int pattern, row, effect, param;
};
std::vector<std::uint8_t> TinyMod(int orders, const std::vector<Effect>& effects, int speed = 6) {
  std::vector<std::uint8_t> d(1084, 0);
  std::memcpy(d.data(), "test", 4);
  // Instrument 1: 64 bytes, looped.
  d[20 + 23] = 32;  // length 32 words
  d[20 + 25] = 64;
  d[20 + 29] = 32;  // loop length 32 words
  d[950] = static_cast<std::uint8_t>(orders);
  for (int i = 0; i < orders; ++i) d[952 + i] = static_cast<std::uint8_t>(i);
  std::memcpy(d.data() + 1080, "M.K.", 4);
  for (int p = 0; p < orders; ++p) {
    std::vector<std::uint8_t> pattern(1024, 0);
    pattern[0] = 0x01;  // period 428 (C-4 in MOD terms), instrument 1
    pattern[1] = 0xAC;
    pattern[2] = 0x10;
    pattern[4 + 2] = 0x0F;  // channel 1: set speed
    pattern[4 + 3] = static_cast<std::uint8_t>(speed);
    for (const Effect& e : effects) {
      if (e.pattern != p) continue;
      std::size_t cell = static_cast<std::size_t>(e.row) * 16 + 8;  // channel 2
      pattern[cell + 2] = static_cast<std::uint8_t>(e.effect);
      pattern[cell + 3] = static_cast<std::uint8_t>(e.param);
    }
    d.insert(d.end(), pattern.begin(), pattern.end());
  }
  for (int i = 0; i < 64; ++i) d.push_back(static_cast<std::uint8_t>(i < 32 ? 60 : -60));
  return d;
}

class ModplayRun : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("zq-modplay-" + std::to_string(getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string Write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    std::string path = (dir / name).string();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  // Runs modplay; returns the exit code and what it wrote to stderr.
  int Run(const std::string& args, std::string* errors = nullptr, std::string* out = nullptr) {
    std::string err = (dir / "stderr.txt").string();
    std::string so = (dir / "stdout.txt").string();
    int status = std::system((std::string(ZQ_MODPLAY) + " " + args + " >" + so + " 2>" + err + " </dev/null").c_str());
    auto slurp = [](const std::string& p) {
      std::ifstream in(p);
      std::stringstream s;
      s << in.rdbuf();
      return s.str();
    };
    if (errors != nullptr) *errors = slurp(err);
    if (out != nullptr) *out = slurp(so);
    return WEXITSTATUS(status);
  }
  std::vector<std::string> Lines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }
  fs::path dir;
};

TEST_F(ModplayRun, BadFilesGetOneLineAndCode1) {
  std::vector<std::uint8_t> noise(5000);
  for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<std::uint8_t>(i * 7919 % 251);
  std::vector<std::uint8_t> truncated = TinyMod(2, {});
  truncated.resize(1084 + 1500);  // ends inside the second pattern
  struct Case {
    std::string file;
    std::string says;
  };
  ASSERT_EQ(mkfifo((dir / "fifo.mod").c_str(), 0600), 0);  // would block a reader for ever
  for (const Case& c : {Case{(dir / "missing.mod").string(), "no such file"},
                        Case{Write("short.mod", std::vector<std::uint8_t>(100, 1)), "not a MOD or S3M module"},
                        Case{Write("noise.bin", noise), "not a MOD or S3M module"},
                        Case{Write("cut.mod", truncated), "damaged"},
                        Case{dir.string(), "cannot be read"},
                        Case{(dir / "fifo.mod").string(), "not a regular file"}}) {
    std::string errors;
    EXPECT_EQ(Run("--wav " + (dir / "x.wav").string() + " " + c.file, &errors), 1) << c.file;
    EXPECT_NE(errors.find(c.file), std::string::npos) << errors;
    EXPECT_NE(errors.find(c.says), std::string::npos) << errors;
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
  }
}

// The samples of a 16-bit WAV file written by modplay, and its channels and rate.
struct Wav {
  int channels = 0;
  int rate = 0;
  std::vector<std::int16_t> samples;
  double Seconds() const { return static_cast<double>(samples.size()) / channels / rate; }
  // Seconds to the first sound: a sample beyond the 8-bit step (the 16-bit card's buffer
  // starts out as 8080h, 128 above silence).
  double Onset() const {
    for (std::size_t i = 0; i < samples.size(); ++i) {
      if (std::abs(samples[i]) > 256) return static_cast<double>(i / static_cast<std::size_t>(channels)) / rate;
    }
    return -1;
  }
};
Wav ReadWav(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Wav w;
  if (bytes.size() < 44) return w;
  w.channels = static_cast<unsigned char>(bytes[22]);
  w.rate = static_cast<unsigned char>(bytes[24]) | static_cast<unsigned char>(bytes[25]) << 8 |
           static_cast<unsigned char>(bytes[26]) << 16;
  w.samples.resize((bytes.size() - 44) / 2);
  std::memcpy(w.samples.data(), bytes.data() + 44, w.samples.size() * 2);
  return w;
}

int Millis(const std::string& timelineRow) { return std::stoi(timelineRow); }

TEST_F(ModplayRun, OutputsThatCannotBeWrittenGetOneLine) {
  std::string song = Write("plain.mod", TinyMod(1, {}));
  const std::string missing = (dir / "no" / "such").string();
  struct Case {
    std::string args;
    std::string file;
    int code;  // 2: refused before playing; 74: failed while writing
  };
  for (const Case& c : {Case{"--wav " + missing + ".wav", missing + ".wav", 2},
                        Case{"--wav " + dir.string(), dir.string(), 2},
                        Case{"--wav a.wav --timeline " + missing + ".txt", missing + ".txt", 2},
                        Case{"--wav /dev/full", "/dev/full", 74},
                        Case{"--wav " + (dir / "a.wav").string() + " --timeline /dev/full", "/dev/full", 74}}) {
    std::string errors;
    EXPECT_EQ(Run(c.args + " " + song, &errors), c.code) << c.args;
    EXPECT_EQ(errors.rfind("modplay: cannot write " + c.file + ": ", 0), 0u) << errors;
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
  }
}

TEST_F(ModplayRun, SigtermEndsTheRenderingWithAValidWavAnd143) {
  // A day of sound takes far longer to render than the signal takes to come; it comes
  // once the sound has begun to reach the file.
  std::string song = Write("plain.mod", TinyMod(1, {}));
  const std::string wav = (dir / "a.wav").string();
  const std::string command = std::string(ZQ_MODPLAY) + " --device sb --seconds 86400 --wav " + wav + " " + song +
                              " 2>" + (dir / "err.txt").string() + " & p=$!; i=0; while [ $(stat -c %s " + wav +
                              " 2>/dev/null || echo 0) -lt 200000 ] && [ $i -lt 600 ]; do sleep 0.05; i=$((i+1)); done; kill -TERM $p; wait $p";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 143);
  std::ifstream in(wav, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(bytes.size(), 44u);
  auto le32 = [&](std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at]) | static_cast<std::uint8_t>(bytes[at + 1]) << 8 |
                                      static_cast<std::uint8_t>(bytes[at + 2]) << 16 |
                                      static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at + 3])) << 24);
  };
  EXPECT_EQ(le32(40), bytes.size() - 44);  // the data size in the header is what the file holds
  EXPECT_EQ(le32(4), bytes.size() - 8);
}

TEST_F(ModplayRun, FirstPassEndsAtTheJumpBackAndLoopsRepeatIt) {
  // Two orders of 64 rows at speed 6 (7.68 s each), order 1 ends with a jump to order 0;
  // a note at row 0 of each order.
  std::string song = Write("jump.mod", TinyMod(2, {{1, 63, 0x0B, 0}}));
  std::string timeline = (dir / "t.txt").string();
  for (const char* device : {"sb16", "gus"}) {
    SCOPED_TRACE(device);
    ASSERT_EQ(Run(std::string("--device ") + device + " --wav " + (dir / "a.wav").string() + " --timeline " + timeline +
                  " " + song),
              0);
    std::vector<std::string> rows = Lines(timeline);
    ASSERT_EQ(rows.size(), 128u);
    const Wav a = ReadWav(dir / "a.wav");
    // Each row when it is heard: the first note where the WAV's sound starts.
    EXPECT_NEAR(Millis(rows[0]), a.Onset() * 1000, 5.0);
    EXPECT_EQ(rows[0].substr(rows[0].find(' ')), " 0 0");
    EXPECT_NEAR(Millis(rows[1]) - Millis(rows[0]), 120, 1);  // 6 ticks of 20 ms
    EXPECT_EQ(rows[64].substr(rows[64].find(' ')), " 1 0");
    EXPECT_NEAR(Millis(rows[64]) - Millis(rows[0]), 7680, 10);
    EXPECT_EQ(rows[127].substr(rows[127].find(' ')), " 1 63");
    // The WAV holds the pass, 15.36 s, after the card's latency, and ends where the
    // restart is heard: the second pass's first row, and nothing of it.
    EXPECT_NEAR(a.Seconds() - Millis(rows[0]) / 1000.0, 15.36, 0.02);

    ASSERT_EQ(Run(std::string("--device ") + device + " --loops 2 --wav " + (dir / "b.wav").string() + " --timeline " +
                  timeline + " " + song),
              0);
    std::vector<std::string> two = Lines(timeline);
    ASSERT_EQ(two.size(), 256u);
    EXPECT_EQ(two[128].substr(two[128].find(' ')), " 0 0");
    EXPECT_NEAR(Millis(two[128]), a.Seconds() * 1000, 5.0);
    const Wav b = ReadWav(dir / "b.wav");
    ASSERT_GT(b.samples.size(), a.samples.size());
    EXPECT_TRUE(std::equal(a.samples.begin(), a.samples.end(), b.samples.begin()));
    EXPECT_NEAR(b.Seconds() - Millis(rows[0]) / 1000.0, 30.72, 0.04);
  }
}

TEST_F(ModplayRun, GainScalesTheCardsOutput) {
  std::string song = Write("plain.mod", TinyMod(1, {}));
  for (const char* device : {"gus", "sb16"}) {
    SCOPED_TRACE(device);
    ASSERT_EQ(Run(std::string("--device ") + device + " --seconds 1 --wav " + (dir / "a.wav").string() + " " + song), 0);
    ASSERT_EQ(Run(std::string("--device ") + device + " --seconds 1 --gain -6.0206 --wav " + (dir / "b.wav").string() +
                  " " + song),
              0);
    const Wav a = ReadWav(dir / "a.wav");
    const Wav b = ReadWav(dir / "b.wav");
    ASSERT_EQ(a.samples.size(), b.samples.size());
    int loud = 0;
    for (std::size_t i = 0; i < a.samples.size(); ++i) {
      ASSERT_NEAR(b.samples[i], a.samples[i] / 2.0, 1.0) << i;
      loud += std::abs(a.samples[i]) > 1000;
    }
    EXPECT_GT(loud, 1000);
  }
}

TEST_F(ModplayRun, APatternLoopDoesNotEndThePass) {
  // Rows 0-3 of order 0 loop twice (E60 at row 0, E62 at row 3), then the song goes on.
  std::string song = Write("loop.mod", TinyMod(1, {{0, 0, 0x0E, 0x60}, {0, 3, 0x0E, 0x62}}));
  std::string timeline = (dir / "t.txt").string();
  ASSERT_EQ(Run("--device gus --wav " + (dir / "a.wav").string() + " --timeline " + timeline + " " + song), 0);
  EXPECT_EQ(Lines(timeline).size(), 64u + 8u);  // rows 0-3 three times, then 4-63
}

TEST_F(ModplayRun, SecondsAndInfo) {
  std::string song = Write("plain.mod", TinyMod(1, {}));
  ASSERT_EQ(Run("--device sb --seconds 2 --wav " + (dir / "a.wav").string() + " " + song), 0);
  EXPECT_EQ(fs::file_size(dir / "a.wav") - 44, 2u * 44'444);  // 2 s at 22,222 Hz, mono
  // A time longer than the song's pass plays on, and the timeline holds every row played:
  // 20 s at 120 ms a row, the one pattern over and over.
  std::string timeline = (dir / "t.txt").string();
  ASSERT_EQ(Run("--device sb16 --seconds 20 --wav " + (dir / "b.wav").string() + " --timeline " + timeline + " " + song), 0);
  std::vector<std::string> rows = Lines(timeline);
  ASSERT_GE(rows.size(), 166u);
  EXPECT_EQ(rows[64].substr(rows[64].find(' ')), " 0 0");
  EXPECT_NEAR(Millis(rows[64]) - Millis(rows[0]), 7680, 10);
  EXPECT_EQ(rows[165].substr(rows[165].find(' ')), " 0 37");
  EXPECT_NEAR(Millis(rows[165]) - Millis(rows[0]), 19800, 20);
  std::string out;
  ASSERT_EQ(Run("--info " + song, nullptr, &out), 0);
  EXPECT_NE(out.find("Format:      MOD"), std::string::npos) << out;
  EXPECT_NE(out.find("Channels:    4"), std::string::npos);
  EXPECT_NE(out.find("Duration:    0:08 (7.680 s"), std::string::npos) << out;
  EXPECT_NE(out.find("length      64  loop 0-64"), std::string::npos) << out;
}

TEST(ModplayCheck, CorpusFilesAreModules) {
  for (const auto& entry : fs::recursive_directory_iterator(ZQ_CORPUS_DIR)) {
    std::string ext = entry.path().extension().string();
    if (ext != ".mod" && ext != ".s3m") continue;
    EXPECT_EQ(modplay::CheckModuleFile(entry.path().string()), "") << entry.path();
  }
}

// The check takes a file as a 31-instrument MOD by the loader's own signature rule, so
// every signature the loader plays passes, and a header without one is judged by its numbers.
TEST(ModplayCheck, SignaturesAreTheLoaders) {
  const fs::path dir = fs::temp_directory_path() / ("zq-songcheck-" + std::to_string(getpid()));
  fs::create_directories(dir);
  struct Case {
    const char* signature;
    bool module;
  };
  for (const Case c : {Case{"M.K.", true}, Case{"M!K!", true}, Case{"8CHN", true}, Case{"ACHN", true},
                       Case{"16CH", true}, Case{"xxCH", true}, Case{"FLT4", false}}) {
    std::vector<std::uint8_t> d(1084 + 1024, 0);
    d[950] = 1;
    d[470] = 200;  // as a 15-instrument MOD this song length is out of range
    std::memcpy(d.data() + 1080, c.signature, 4);
    const fs::path file = dir / "song.mod";
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(d.data()), static_cast<std::streamsize>(d.size()));
    EXPECT_EQ(modplay::CheckModuleFile(file.string()).empty(), c.module) << c.signature;
  }
  fs::remove_all(dir);
}

}  // namespace
