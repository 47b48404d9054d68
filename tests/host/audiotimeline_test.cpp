#include "host/audiotimeline.h"

#include <gtest/gtest.h>

#include <vector>

namespace host {
namespace {

// Collects the timeline's output.
struct Collected {
  std::vector<std::int16_t> samples;  // interleaved stereo
  AudioTimeline timeline{44'100, [this](const std::int16_t* s, std::size_t n) { samples.insert(samples.end(), s, s + n * 2); }};
  std::int16_t Left(std::size_t frame) const { return samples[frame * 2]; }
  std::int16_t Right(std::size_t frame) const { return samples[frame * 2 + 1]; }
};

pc::AudioBlock Block(pc::Nanos start, std::uint32_t rate, pc::SampleFormat format, const void* data, std::size_t frames) {
  pc::AudioBlock b;
  b.start = start;
  b.rate = rate;
  b.format = format;
  b.data = data;
  b.frames = frames;
  return b;
}

TEST(AudioTimeline, PlacesBlocksByTheirTimeWithSilenceBetween) {
  Collected c;
  std::vector<std::uint8_t> u8(22'050, 0xC0);  // half a second at 22,050 Hz
  c.timeline.Add(Block(500 * pc::kMillisecond, 22'050, pc::SampleFormat::U8Mono, u8.data(), u8.size() / 2));
  c.timeline.Finish(2 * pc::kSecond);
  ASSERT_EQ(c.samples.size(), 88'200u * 2);
  EXPECT_EQ(c.Left(22'049), 0);
  EXPECT_EQ(c.Left(22'050), 16'384);  // (C0h - 80h) * 256, from the block's first moment
  EXPECT_EQ(c.Right(22'050), 16'384);
  EXPECT_EQ(c.Left(22'050 + 22'049), 16'384);
  EXPECT_EQ(c.Left(22'050 + 22'050), 0);  // 11,025 frames at 22,050 Hz end at 0.75 s
  EXPECT_FALSE(c.timeline.SawStereo());
}

TEST(AudioTimeline, ResamplesByLinearInterpolation) {
  Collected c;
  std::vector<std::int16_t> ramp(100);
  for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<std::int16_t>(i * 100);
  c.timeline.Add(Block(0, 22'050, pc::SampleFormat::S16Mono, ramp.data(), ramp.size()));
  c.timeline.Finish(0);
  ASSERT_GE(c.samples.size(), 200u * 2);
  for (std::size_t n = 0; n < 198; ++n) EXPECT_EQ(c.Left(n), static_cast<std::int16_t>(n * 50)) << n;
  // The last input sample holds until the block ends.
  EXPECT_EQ(c.Left(199), 9'900);
}

TEST(AudioTimeline, InterpolatesAFullSwingAtTheTimelinesOwnRate) {
  Collected c;
  // 0.4 of a frame late: every output frame lies 0.6 of the way to the next input frame.
  const std::int16_t swing[] = {-32768, 32767, -32768, 32767};
  c.timeline.Add(Block(9'070, 44'100, pc::SampleFormat::S16Mono, swing, 4));
  c.timeline.Finish(0);
  ASSERT_GE(c.samples.size(), 4u * 2);
  EXPECT_NEAR(c.Left(1), -32768 + 0.6 * 65535, 2);
  EXPECT_NEAR(c.Left(2), 32767 - 0.6 * 65535, 2);
}

TEST(AudioTimeline, KeepsStereoChannelsAndMixesOverlapsWithClamping) {
  Collected c;
  const std::int16_t stereo[] = {1000, -2000, 1000, -2000, 30000, -30000, 30000, -30000};
  const std::int16_t mono[] = {5000, 5000, 5000, 5000};
  c.timeline.Add(Block(0, 44'100, pc::SampleFormat::S16Stereo, stereo, 4));
  c.timeline.Add(Block(0, 44'100, pc::SampleFormat::S16Mono, mono, 4));
  c.timeline.Finish(0);
  ASSERT_EQ(c.samples.size(), 8u);
  EXPECT_EQ(c.Left(0), 6000);
  EXPECT_EQ(c.Right(0), 3000);
  EXPECT_EQ(c.Left(3), 32767);
  EXPECT_EQ(c.Right(3), -25000);
  EXPECT_TRUE(c.timeline.SawStereo());
}

TEST(AudioTimeline, FlushedFramesAreFinalAndLateSoundIsDropped) {
  Collected c;
  std::vector<std::int16_t> loud(4410, 1000);
  c.timeline.Flush(100 * pc::kMillisecond);
  EXPECT_EQ(c.samples.size(), 4410u * 2);
  // A block that starts before the flushed point keeps only its later part.
  c.timeline.Add(Block(50 * pc::kMillisecond, 44'100, pc::SampleFormat::S16Mono, loud.data(), loud.size()));
  c.timeline.Finish(0);
  ASSERT_EQ(c.samples.size(), (4410u + 2205u) * 2);
  EXPECT_EQ(c.Left(4409), 0);
  EXPECT_EQ(c.Left(4410), 1000);
  EXPECT_EQ(c.timeline.FramesOut(), 4410 + 2205);
}

}  // namespace
}  // namespace host
