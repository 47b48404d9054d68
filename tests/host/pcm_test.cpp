// The final 16-bit conversion and the mono mean, sample by sample and in blocks.
#include "host/pcm.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace host {
namespace {

// Checks the scalar conversion, which multiplies by the gain and by 32768, against hand-worked
// results, then holds the block overload to the scalar one; MonoMean is tested in the same two
// stages. A block test therefore proves only agreement, and the tables here carry the correct
// values.
TEST(Pcm16, RoundsHalvesAwayFromZeroAndClips) {
  struct Case {
    float sample, gain;
    std::int16_t pcm;
  };
  // Full scale is uneven: 1.0 scales to 32768 and clips to 32767, while -1.0 fits exactly as
  // -32768.
  const Case cases[] = {
      {0.0f, 1.0f, 0},           {-0.0f, 1.0f, 0},
      {0.5f / 32768, 1.0f, 1},   {-0.5f / 32768, 1.0f, -1},
      {0.49f / 32768, 1.0f, 0},  {1.0f, 1.0f, 32767},
      {-1.0f, 1.0f, -32768},     {3.0f, 1.0f, 32767},
      {-3.0f, 1.0f, -32768},     {0.25f, 2.0f, 16384},
      {1.0f, 0.5f, 16384},       {-1000.0f / 32768, 0.5f, -500},
  };
  for (const Case& c : cases) EXPECT_EQ(ToPcm16(c.sample, c.gain), c.pcm) << c.sample << " x " << c.gain;
}

// A block gives what each sample gives alone, in the vector steps and in the rest.
TEST(Pcm16, ABlockIsItsSamplesOneByOne) {
  std::vector<float> samples;
  // The ramp runs past ±32768 so that both clip limits are reached, and 0.3 of a step keeps it off
  // whole numbers at unity gain.
  for (int i = -40000; i <= 40000; i += 37) samples.push_back(static_cast<float>(i) / 32768.0f + 0.3f / 32768.0f);
  for (float s : {0.5f / 32768, -0.5f / 32768, 1.5f / 32768, -1.5f / 32768, 0.0f, -0.0f, 2.0f, -2.0f}) samples.push_back(s);
  for (float gain : {1.0f, 0.4f, 1.9f}) {
    // The short counts read only the ramp's start, near -40000; the ties and zeros appended above
    // are reached by the full count alone.
    for (std::size_t count : {samples.size(), std::size_t{7}, std::size_t{9}}) {
      std::vector<std::int16_t> block(count);
      ToPcm16(samples.data(), block.data(), count, gain);
      int differing = 0;
      for (std::size_t i = 0; i < count; ++i) differing += block[i] != ToPcm16(samples[i], gain);
      EXPECT_EQ(differing, 0) << "gain " << gain << ", " << count << " samples";
    }
  }
}

TEST(MonoMean, HalvesAwayFromZero) {
  struct Case {
    std::int16_t left, right, mono;
  };
  // The sum needs more than 16 bits: 32767 + 32767 is 65534. For 5 and -2 the mean 1.5 becomes 2.
  const Case cases[] = {
      {0, 0, 0},       {1, 0, 1},           {-1, 0, -1},          {3, 4, 4},
      {-3, -4, -4},    {5, -2, 2},          {-5, 2, -2},          {100, 100, 100},
      {32767, 32767, 32767}, {-32768, -32768, -32768}, {32767, -32768, -1}, {-32768, 32767, -1},
  };
  for (const Case& c : cases) EXPECT_EQ(MonoMean(c.left, c.right), c.mono) << c.left << " " << c.right;
}

// A block gives what each frame gives alone, in the vector steps and in the rest.
TEST(MonoMean, ABlockIsItsFramesOneByOne) {
  std::vector<std::int16_t> stereo;
  for (int l = -32768; l <= 32767; l += 251) {
    // Flipping the low bits with 0x55 changes the parity, so l plus that value is odd and its mean
    // always ends in a half.
    for (int r : {-32768, -32767, -3, -2, -1, 0, 1, 2, 3, 32766, 32767, l ^ 0x55}) {
      stereo.push_back(static_cast<std::int16_t>(l));
      stereo.push_back(static_cast<std::int16_t>(r));
    }
  }
  // The full set is 262 × 12 = 3144 frames, a multiple of eight, so 7 and 9 add lengths that are
  // not.
  for (std::size_t frames : {stereo.size() / 2, std::size_t{7}, std::size_t{9}}) {
    std::vector<std::int16_t> mono(frames);
    MonoMean(stereo.data(), mono.data(), frames);
    int differing = 0;
    for (std::size_t i = 0; i < frames; ++i) differing += mono[i] != MonoMean(stereo[2 * i], stereo[2 * i + 1]);
    EXPECT_EQ(differing, 0) << frames << " frames";
  }
}

}  // namespace
}  // namespace host
