// Every module of the corpus plays through every card: a stretch of each rendered to WAV
// comes out at the card's rate, as long as asked, and with sound in it; at the default
// gain, as loud as openmpt123 plays it and below full scale.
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

#if ZQ_HAVE_LIBOPENMPT
#include <libopenmpt/libopenmpt.hpp>
#endif

#include "modplay/loudness.h"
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

// The loudness libopenmpt gives the whole song at its defaults (48 kHz stereo), as
// openmpt123 plays it.
#if ZQ_HAVE_LIBOPENMPT
double OpenmptLoudness(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  openmpt::module module(in);
  constexpr std::size_t kChunk = 4800;
  std::vector<float> left(kChunk), right(kChunk), both;
  while (std::size_t n = module.read(48000, kChunk, left.data(), right.data())) {
    for (std::size_t i = 0; i < n; ++i) {
      both.push_back(left[i]);
      both.push_back(right[i]);
    }
  }
  return modplaytest::IntegratedLoudness(both, 2, 48000);
}
#endif

// At its default gain each card's render of each corpus song's first pass stays below
// full scale (at --gain 0 the UltraSound's sum of the loudest passes it), and sits within
// 3 LU of openmpt123's loudness, or below it only as far as its loudest sample needs.
class CorpusAtDefaultGain : public ::testing::TestWithParam<fs::path> {};

TEST_P(CorpusAtDefaultGain, NeverClipsAndPlaysAsLoudAsOpenmpt123) {
  const fs::path file = GetParam();
  const fs::path dir = fs::temp_directory_path() / ("zq-gain-" + file.stem().string() + "-" + std::to_string(getpid()));
  fs::create_directories(dir);
#if ZQ_HAVE_LIBOPENMPT
  const double reference = OpenmptLoudness(file);
#endif
  for (const char* card : {"gus", "sb16", "sbpro"}) {
    SCOPED_TRACE(card);
    const fs::path wavPath = dir / "out.wav";
    const std::string command = std::string(ZQ_MODPLAY) + " -q --device " + card + " --force --wav " +
                                wavPath.string() + " " + file.string() + " 2>" + (dir / "err.txt").string();
    ASSERT_EQ(std::system(command.c_str()), 0) << file;
    const Wav wav = ReadWav(wavPath);
    ASSERT_FALSE(wav.samples.empty());
    const auto clipped = std::count_if(wav.samples.begin(), wav.samples.end(),
                                       [](std::int16_t s) { return s == 32767 || s == -32768; });
    EXPECT_EQ(clipped, 0) << file;
#if ZQ_HAVE_LIBOPENMPT
    std::vector<float> samples(wav.samples.size());
    int peak = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
      samples[i] = static_cast<float>(wav.samples[i]) / 32768.0f;
      peak = std::max(peak, std::abs(static_cast<int>(wav.samples[i])));
    }
    const double difference = modplaytest::IntegratedLoudness(samples, wav.channels, wav.rate) - reference;
    EXPECT_LE(difference, 3.0) << file;
    // Quieter than that only where the loudest sample stands just below full scale.
    if (difference < -3.0) {
      EXPECT_GE(peak, 32700) << file << ": " << difference << " LU";
    }
#endif
  }
  fs::remove_all(dir);
#if !ZQ_HAVE_LIBOPENMPT
  GTEST_SKIP() << "the loudness against openmpt123's needs libopenmpt (Debian libopenmpt-dev)";
#endif
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusAtDefaultGain, ::testing::ValuesIn(CorpusFiles({".mod", ".s3m", ".xm", ".it"})),
                         [](const ::testing::TestParamInfo<fs::path>& p) {
                           std::string name = p.param.stem().string();
                           for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return name;
                         });

}  // namespace
