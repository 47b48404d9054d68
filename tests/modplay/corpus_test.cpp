// Every module of the corpus plays through every card: a stretch of each rendered to WAV
// comes out at the card's rate, as long as asked, and with sound in it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "run_fixture.h"

namespace {

namespace fs = std::filesystem;
using modplaytest::ReadWav;
using modplaytest::Wav;

std::vector<fs::path> CorpusFiles(const std::vector<std::string>& kinds = {".mod", ".s3m"}) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(ZQ_CORPUS_DIR)) {
    if (std::find(kinds.begin(), kinds.end(), entry.path().extension().string()) != kinds.end()) {
      files.push_back(entry.path());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

class CorpusOnCard : public ::testing::TestWithParam<const char*> {};

TEST_P(CorpusOnCard, EveryFilePlays) {
  const std::string device = GetParam();
  const fs::path dir = fs::temp_directory_path() / ("zq-corpus-" + device + "-" + std::to_string(getpid()));
  fs::create_directories(dir);
  constexpr double kSeconds = 12;
  for (const fs::path& file : CorpusFiles()) {
    const fs::path wavPath = dir / "out.wav";
    std::string command = std::string(ZQ_MODPLAY) + " --device " + device + " --seconds 12 --force --wav " +
                          wavPath.string() + " " + file.string() + " 2>" + (dir / "err.txt").string();
    ASSERT_EQ(std::system(command.c_str()), 0) << file;
    Wav wav = ReadWav(wavPath);
    ASSERT_GT(wav.rate, 0) << file;
    EXPECT_NEAR(wav.Seconds(), kSeconds, 0.1) << file;
    double energy = 0;
    for (std::int16_t s : wav.samples) energy += static_cast<double>(s) * s;
    EXPECT_GT(std::sqrt(energy / static_cast<double>(wav.samples.size())), 50.0) << file << " is silent";
  }
  fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Cards, CorpusOnCard, ::testing::Values("gus", "gus-pit", "sb", "sbpro", "sb16"),
                         [](const ::testing::TestParamInfo<const char*>& p) {
                           std::string name = p.param;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

// At its default gain the UltraSound's render of each corpus song's first pass stays
// below full scale (at --gain 0 the loudest of them clip, as the card's sum passes it).
class CorpusAtDefaultGain : public ::testing::TestWithParam<fs::path> {};

TEST_P(CorpusAtDefaultGain, NeverClipsOnTheUltraSound) {
  const fs::path file = GetParam();
  const fs::path dir = fs::temp_directory_path() / ("zq-gain-" + file.stem().string() + "-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const fs::path wavPath = dir / "out.wav";
  const std::string command = std::string(ZQ_MODPLAY) + " -q --device gus --force --wav " + wavPath.string() + " " +
                              file.string() + " 2>" + (dir / "err.txt").string();
  ASSERT_EQ(std::system(command.c_str()), 0) << file;
  const Wav wav = ReadWav(wavPath);
  fs::remove_all(dir);
  ASSERT_FALSE(wav.samples.empty());
  const auto clipped = std::count_if(wav.samples.begin(), wav.samples.end(),
                                     [](std::int16_t s) { return s == 32767 || s == -32768; });
  EXPECT_EQ(clipped, 0) << file;
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusAtDefaultGain, ::testing::ValuesIn(CorpusFiles({".mod", ".s3m", ".xm", ".it"})),
                         [](const ::testing::TestParamInfo<fs::path>& p) {
                           std::string name = p.param.stem().string();
                           for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return name;
                         });

}  // namespace
