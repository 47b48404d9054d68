// The live module's audio device alone, through SDL's disk driver: the lead it keeps
// ahead of the device, and the cards' blocks reaching the device at its rate.
#if ZQ_WINDOW
#include "host/live/audiodevice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fixtures.h"
#include "pc/audio.h"
#include "pc/time.h"

namespace host {
namespace {

// Three blocks in the three formats at three rates, one after the other.
struct ToneBlock {
  pc::SampleFormat format;
  std::uint32_t rate;
  double hz;
  std::vector<std::uint8_t> bytes;
};

ToneBlock MakeTone(pc::SampleFormat format, std::uint32_t rate, double hz) {
  ToneBlock t{format, rate, hz, {}};
  const std::size_t frames = rate / 2;
  t.bytes.resize(frames * pc::BytesPerFrame(format));
  for (std::size_t i = 0; i < frames; ++i) {
    double s = std::sin(2 * M_PI * hz * static_cast<double>(i) / rate);
    if (format == pc::SampleFormat::U8Mono) {
      t.bytes[i] = static_cast<std::uint8_t>(128 + std::lround(s * 100));
    } else {
      auto v = static_cast<std::int16_t>(std::lround(s * 20000));
      auto* out = reinterpret_cast<std::int16_t*>(t.bytes.data());
      if (format == pc::SampleFormat::S16Mono) {
        out[i] = v;
      } else {
        out[i * 2] = v;
        out[i * 2 + 1] = 0;
      }
    }
  }
  return t;
}

// A stall longer than the queue lasts is heard once: the device reports the underrun and
// the lead grows a step, for each stall, up to its limit.
TEST(AudioDevice, AnUnderrunGrowsTheLeadAStepUpToItsLimit) {
  hosttest::ScratchDir dir;
  hosttest::DiskAudio disk(dir / "disk.raw");
  std::string why;
  std::unique_ptr<AudioDevice> audio = AudioDevice::Open(why);
  disk.Off();
  if (!audio) GTEST_SKIP() << "no disk audio driver: " << why;
  pc::Nanos now = 0;
  // The run as the window host paces it: a frame of silence, then a wait while ahead.
  auto run = [&](pc::Nanos length) {
    for (const pc::Nanos end = now + length; now < end; now += pc::kFramePeriod) {
      audio->Update(now);
      for (double ahead; (ahead = audio->SecondsAhead()) > 0;) {
        std::this_thread::sleep_for(std::chrono::duration<double>(std::min(ahead, 0.004)));
      }
    }
  };
  run(300 * pc::kMillisecond);
  EXPECT_EQ(audio->Underruns(), 0);
  EXPECT_EQ(audio->Lead(), kStartLead);
  double expected = kStartLead;
  for (int stall = 1; stall <= 5; ++stall) {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    run(300 * pc::kMillisecond);
    expected = std::min(kMaxLead, expected + kLeadStep);
    EXPECT_EQ(audio->Underruns(), stall);
    EXPECT_DOUBLE_EQ(audio->Lead(), expected) << stall;
  }
  EXPECT_EQ(audio->Lead(), kMaxLead);
  EXPECT_NEAR(audio->LatencySeconds(), 0.15, 0.01);
}

TEST(AudioDevice, CardSamplesReachTheDeviceInOrderAtTheirRate) {
  hosttest::ScratchDir dir;
  const std::string file = dir / "disk.raw";
  hosttest::DiskAudio disk(file);
  std::string why;
  std::unique_ptr<AudioDevice> audio = AudioDevice::Open(why);
  disk.Off();
  if (!audio) GTEST_SKIP() << "no disk audio driver: " << why;
  const std::uint32_t rate = audio->DeviceRate();

  const ToneBlock tones[] = {MakeTone(pc::SampleFormat::U8Mono, 22'222, 1000),
                             MakeTone(pc::SampleFormat::S16Mono, 45'454, 2000),
                             MakeTone(pc::SampleFormat::S16Stereo, 44'100, 500)};
  for (int k = 0; k < 3; ++k) {
    pc::AudioBlock b;
    b.start = k * 500 * pc::kMillisecond;
    b.rate = tones[k].rate;
    b.format = tones[k].format;
    b.data = tones[k].bytes.data();
    b.frames = tones[k].bytes.size() / pc::BytesPerFrame(tones[k].format);
    audio->Play(b);
  }
  // The disk driver takes the queue at the device's pace; the end waits for it.
  audio->Finish(1500 * pc::kMillisecond);
  audio.reset();

  std::string raw = hosttest::ReadFile(file);
  std::vector<std::int16_t> samples(raw.size() / 2);
  std::memcpy(samples.data(), raw.data(), samples.size() * 2);
  const std::size_t frames = samples.size() / 2;
  std::size_t first = 0;
  while (first < frames && std::abs(samples[first * 2]) < 100) ++first;
  std::size_t last = frames;
  while (last > first && std::abs(samples[(last - 1) * 2]) < 100) --last;
  ASSERT_LT(first, frames) << "no sound reached the device";
  EXPECT_NEAR(static_cast<double>(last - first) / rate, 1.5, 0.01);
  for (int k = 0; k < 3; ++k) {
    std::size_t from = first + k * rate / 2 + rate / 20, to = first + (k + 1) * rate / 2 - rate / 20;
    EXPECT_NEAR(hosttest::ZeroCrossingHz(samples, 2, 0, from, to, rate), tones[k].hz, tones[k].hz * 0.005) << k;
    double right = hosttest::Rms(samples, 2, 1, from, to);
    if (k < 2) {
      EXPECT_NEAR(right, hosttest::Rms(samples, 2, 0, from, to), 1.0) << "mono plays on both sides";
    } else {
      EXPECT_LT(right, 50.0) << "the stereo block's right channel is silent";
    }
  }
}

}  // namespace
}  // namespace host
#endif
