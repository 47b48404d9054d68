// The loudness measure the corpus's level tests use reads the standard's reference levels.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "modplay/loudness.h"

namespace {

// `seconds` of a 997 Hz sine at `amplitude` (1: full scale), in the channels `which` selects
// (bit 0 left, bit 1 right) of a stereo sound, or in a mono one.
void AppendSine(std::vector<float>& out, double rate, double seconds, double amplitude, int channels, int which = 3) {
  const auto frames = static_cast<std::size_t>(seconds * rate);
  for (std::size_t i = 0; i < frames; ++i) {
    const auto v = static_cast<float>(amplitude * std::sin(2 * 3.14159265358979323846 * 997.0 * static_cast<double>(i) / rate));
    if (channels == 1) {
      out.push_back(v);
    } else {
      out.push_back((which & 1) != 0 ? v : 0.0f);
      out.push_back((which & 2) != 0 ? v : 0.0f);
    }
  }
}

TEST(IntegratedLoudness, ReadsTheReferenceLevels) {
  struct Case {
    const char* what;
    double rate;
    int channels, which;
    double amplitude, lufs;
  };
  const Case cases[] = {
      {"a full-scale sine in one channel", 48000, 2, 1, 1.0, -3.01},
      {"the same at the UltraSound's rate", 44100, 2, 1, 1.0, -3.01},
      {"in both channels", 48000, 2, 3, 1.0, 0.0},
      {"a mono sound, heard on both speakers", 22222, 1, 3, 0.1, -20.0},
  };
  for (const Case& c : cases) {
    std::vector<float> samples;
    AppendSine(samples, c.rate, 5, c.amplitude, c.channels, c.which);
    EXPECT_NEAR(modplaytest::IntegratedLoudness(samples, c.channels, c.rate), c.lufs, 0.05) << c.what;
  }
}

TEST(IntegratedLoudness, LeavesOutWhatTheGatesLeaveOut) {
  // 20 LU below the rest is under the relative gate; silence is under the absolute one.
  std::vector<float> samples;
  AppendSine(samples, 48000, 10, 0.1, 2);
  AppendSine(samples, 48000, 10, 0.01, 2);
  AppendSine(samples, 48000, 10, 0.0, 2);
  EXPECT_NEAR(modplaytest::IntegratedLoudness(samples, 2, 48000), -20.0, 0.1);
  EXPECT_TRUE(std::isinf(modplaytest::IntegratedLoudness(std::vector<float>(96000, 0.0f), 2, 48000)));
}

}  // namespace
