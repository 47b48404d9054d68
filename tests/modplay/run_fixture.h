// What modplay's run tests share: small modules built in the test, a scratch folder, a
// run of the modplay executable, and the WAV files it writes.
#pragma once
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace modplaytest {

namespace fs = std::filesystem;

// A small 4-channel M.K. module: `orders` patterns in order, each row with a note on
// channel 0 for the first rows; `effects` puts an effect (row, effect, param) into a pattern.
struct Effect {
  int pattern, row, effect, param;
};
inline std::vector<std::uint8_t> TinyMod(int orders, const std::vector<Effect>& effects, int speed = 6) {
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
inline Wav ReadWav(const fs::path& path) {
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

inline int Millis(const std::string& timelineRow) { return std::stoi(timelineRow); }

// A file's bytes.
inline std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace modplaytest
