#include "host/audiotimeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace host {
namespace {

// Collects the timeline's output.
struct Collected {
  explicit Collected(std::uint32_t rate = 44'100, double gainDb = 0)
      : timeline(rate, [this](const std::int16_t* s, std::size_t n) { samples.insert(samples.end(), s, s + n * 2); },
                 gainDb) {}
  std::vector<std::int16_t> samples;  // interleaved stereo
  AudioTimeline timeline;
  std::int16_t Left(std::size_t frame) const { return samples[frame * 2]; }
  std::int16_t Right(std::size_t frame) const { return samples[frame * 2 + 1]; }
  std::size_t Frames() const { return samples.size() / 2; }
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

// A Sound Blaster's block at time constant D3h: 22,222 Hz as a whole number, exactly
// 1,000,000 / 45.
pc::AudioBlock AtTheCardsRate(pc::AudioBlock b) {
  b.rateNumerator = 1'000'000;
  b.rateDenominator = 45;
  return b;
}

// The amplitude of the frequency f in the left channel, frames [from, to), by correlation.
double Amplitude(const Collected& c, double f, std::size_t from, std::size_t to, double rate) {
  double re = 0, im = 0;
  for (std::size_t n = from; n < to; ++n) {
    const double w = 2 * M_PI * f * static_cast<double>(n) / rate;
    re += c.Left(n) * std::cos(w);
    im += c.Left(n) * std::sin(w);
  }
  return 2 * std::hypot(re, im) / static_cast<double>(to - from);
}

TEST(AudioTimeline, PlacesBlocksByTheirTimeWithSilenceBetween) {
  Collected c;
  std::vector<std::uint8_t> u8(22'050, 0xC0);  // a quarter of a second at 44,100 Hz
  c.timeline.Add(Block(500 * pc::kMillisecond, 44'100, pc::SampleFormat::U8Mono, u8.data(), 11'025));
  c.timeline.Finish(2 * pc::kSecond);
  ASSERT_EQ(c.Frames(), 88'200u);
  EXPECT_EQ(c.Left(22'049), 0);
  EXPECT_EQ(c.Left(22'050), 16'384);  // (C0h - 80h) * 256, from the block's first moment
  EXPECT_EQ(c.Right(22'050), 16'384);
  EXPECT_EQ(c.Left(22'050 + 11'024), 16'384);
  EXPECT_EQ(c.Left(22'050 + 11'025), 0);
  EXPECT_FALSE(c.timeline.SawStereo());
}

// At the card's own rate (within 0.1%) every sample is the card's, whatever fraction of a
// frame the block starts at.
TEST(AudioTimeline, SameRatePassesSamplesOneForOne) {
  struct Case {
    std::uint32_t blockRate;
    pc::Nanos start;
  };
  for (Case k : {Case{22'222, 0}, Case{22'222, 20'000}, Case{22'230, 31'000}}) {
    Collected c(22'222);
    std::vector<std::int16_t> swing(400);
    for (std::size_t i = 0; i < swing.size(); ++i) swing[i] = static_cast<std::int16_t>(i % 2 == 0 ? -32768 : 32767 - i);
    c.timeline.Add(Block(k.start, k.blockRate, pc::SampleFormat::S16Mono, swing.data(), swing.size()));
    c.timeline.Finish(50 * pc::kMillisecond);
    const auto first = static_cast<std::size_t>(std::llround(static_cast<double>(k.start) * 22'222 / 1e9));
    for (std::size_t i = 0; i < swing.size(); ++i) ASSERT_EQ(c.Left(first + i), swing[i]) << k.start << " " << i;
  }
}

// A cut falls on the stream's own frames, which begin at the output frame nearest to the
// card's start; a cut on the output's own time (a run of a given length) holds the frames
// of that length wherever the card's first frame lay.
TEST(AudioTimeline, ACutOnTheOutputsOwnTimeHoldsItsLength) {
  struct Case {
    double startFrame;  // the block's start, in output frames
    bool ownTime;
    std::size_t frames;
  };
  for (Case k : {Case{0.7, false, 44'101}, Case{0.7, true, 44'100}, Case{0.3, false, 44'100}, Case{0.3, true, 44'100},
                 Case{0.0, true, 44'100}}) {
    Collected c;
    std::vector<std::uint8_t> u8(44'100, 0xC0);
    const auto start = static_cast<pc::Nanos>(k.startFrame * 1e9 / 44'100);
    c.timeline.Add(Block(start, 44'100, pc::SampleFormat::U8Mono, u8.data(), u8.size()));
    c.timeline.Finish(pc::kSecond, k.ownTime);
    EXPECT_EQ(c.Frames(), k.frames) << k.startFrame << " " << k.ownTime;
  }
}

// A card restarted by its interrupt pauses a moment between blocks; the pauses add up to a
// held frame now and then, and the output keeps the card's time within a frame.
TEST(AudioTimeline, PausesBetweenBlocksAreHeldSoTheOutputKeepsTime) {
  Collected c(22'222);
  std::vector<std::int16_t> block(1024);
  pc::Nanos start = 0;
  std::int16_t value = 0;
  for (int b = 0; b < 30; ++b) {
    for (auto& s : block) s = ++value;
    c.timeline.Add(Block(start, 22'222, pc::SampleFormat::S16Mono, block.data(), block.size()));
    start += 1024 * pc::kSecond / 22'222 + 14'500;  // 14.5 us between blocks
  }
  c.timeline.Finish(start);
  // Each sample once and in order; a repeated one where the pauses reach a frame.
  int repeats = 0;
  for (std::size_t i = 1; i < 30 * 1024 + 9; ++i) {
    const int step = c.Left(i) - c.Left(i - 1);
    ASSERT_TRUE(step == 1 || step == 0) << i;
    repeats += step == 0;
  }
  EXPECT_NEAR(repeats, 30 * 14.5e-6 * 22'222, 1.0);
  EXPECT_NEAR(c.timeline.OutputSeconds(start - 14'500), static_cast<double>(start - 14'500) / 1e9, 1.0 / 22'222);
}

// A card whose exact rate is a hair off the timeline's (1,000,000 / 45 Hz written at
// 22,222 Hz) and whose blocks follow each other without a pause: every frame passes once
// and in order, none held or left out, however long it plays; and an end at the time of
// one of its frames cuts right before that frame, wherever the stream began.
TEST(AudioTimeline, ACardsBlocksWithoutPausesPassEveryFrameOnceAndCutOnTheirOwnFrame) {
  for (pc::Nanos offset : {pc::Nanos{0}, pc::Nanos{11'000}, pc::Nanos{33'000}}) {
    SCOPED_TRACE(offset);
    Collected c(22'222);
    std::vector<std::int16_t> block(1024);
    std::int16_t value = 0;
    const int blocks = 1400;  // a minute
    for (int b = 0; b < blocks; ++b) {
      for (auto& s : block) s = ++value;
      c.timeline.Add(AtTheCardsRate(Block(offset + static_cast<pc::Nanos>(b) * 1024 * 45'000, 22'222,
                                          pc::SampleFormat::S16Mono, block.data(), block.size())));
    }
    const std::int64_t last = std::int64_t{blocks} * 1024 - 300;  // the first frame cut off
    c.timeline.Finish(offset + last * 45'000);
    const auto first = static_cast<std::size_t>(std::llround(static_cast<double>(offset) * 22'222 / 1e9));
    ASSERT_EQ(c.Frames(), first + static_cast<std::size_t>(last));
    for (std::size_t i = 0; i < static_cast<std::size_t>(last); ++i) {
      ASSERT_EQ(c.Left(first + i), static_cast<std::int16_t>(i + 1)) << i;
    }
  }
}

// Sound that comes after a cut is placed from the cut: one timeline cut at the end of each
// of two streams holds what two renders of them hold back to back, even where the first
// stream's frames have run ahead of the timeline's rate.
TEST(AudioTimeline, WhatFollowsACutIsPlacedFromIt) {
  auto play = [](AudioTimeline& t, pc::Nanos from, int blocks, std::int16_t first) {
    std::vector<std::int16_t> block(1024);
    for (int b = 0; b < blocks; ++b) {
      for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::int16_t>(first + b * 1024 + i);
      t.Add(AtTheCardsRate(Block(from + static_cast<pc::Nanos>(b) * 1024 * 45'000, 22'222,
                                 pc::SampleFormat::S16Mono, block.data(), block.size())));
    }
  };
  const pc::Nanos end1 = pc::Nanos{300} * 1024 * 45'000 - 7'000, begin2 = 12'345, end2 = 5 * pc::kSecond;
  Collected both(22'222), one(22'222), two(22'222);
  play(both.timeline, 20'000, 310, 1);
  both.timeline.Finish(end1);
  play(both.timeline, end1 + begin2, 120, 9);
  both.timeline.Finish(end1 + end2);
  play(one.timeline, 20'000, 310, 1);
  one.timeline.Finish(end1);
  play(two.timeline, begin2, 120, 9);
  two.timeline.Finish(end2);
  std::vector<std::int16_t> renders = one.samples;
  renders.insert(renders.end(), two.samples.begin(), two.samples.end());
  EXPECT_EQ(both.samples, renders);
}

// Another rate goes through the band-limited resampler: the tone keeps its level and time,
// and the copy of it above the card's Nyquist frequency that linear interpolation leaves
// (at 22,222 - 10,000 Hz) is gone.
TEST(AudioTimeline, OtherRatesAreResampledBandLimited) {
  Collected c(44'100);
  const double f = 10'000, inRate = 22'222;
  std::vector<std::int16_t> tone(22'222);
  for (std::size_t i = 0; i < tone.size(); ++i) {
    tone[i] = static_cast<std::int16_t>(std::lround(16'000 * std::sin(2 * M_PI * f * static_cast<double>(i) / inRate)));
  }
  for (std::size_t at = 0; at < tone.size(); at += 1024) {
    const std::size_t n = std::min<std::size_t>(1024, tone.size() - at);
    const auto start = static_cast<pc::Nanos>(std::llround(static_cast<double>(at) * 1e9 / inRate));
    c.timeline.Add(Block(start, 22'222, pc::SampleFormat::S16Mono, tone.data() + at, n));
  }
  c.timeline.Finish(pc::kSecond);
  ASSERT_EQ(c.Frames(), 44'100u);
  EXPECT_NEAR(Amplitude(c, f, 4'410, 39'690, 44'100), 16'000, 160);  // within 0.1 dB
  EXPECT_LT(Amplitude(c, inRate - f, 4'410, 39'690, 44'100), 16);      // below -60 dB
  // In time: the tone at 0.5 s is where the input had it.
  const double phase = 2 * M_PI * f * 0.5;
  EXPECT_NEAR(c.Left(22'050), 16'000 * std::sin(phase), 600);
}

// The card's exact rate reaches the resampler: a Sound Blaster tone at 1,000,000 / 45 Hz
// (not 22,222) comes out of a 44,100 Hz timeline on the card's time, with no frame held
// or left out to make up for a rate that is not the card's.
TEST(AudioTimeline, ResampledStreamsFollowTheCardsExactRate) {
  Collected c(44'100);
  const double rate = 1e6 / 45, f = 1000;
  std::vector<std::int16_t> tone(10 * 22'222);
  for (std::size_t i = 0; i < tone.size(); ++i) {
    tone[i] = static_cast<std::int16_t>(std::lround(16'000 * std::sin(2 * M_PI * f * static_cast<double>(i) / rate)));
  }
  for (std::size_t at = 0; at < tone.size(); at += 1024) {
    c.timeline.Add(AtTheCardsRate(Block(static_cast<pc::Nanos>(at) * 45'000, 22'222, pc::SampleFormat::S16Mono,
                                        tone.data() + at, std::min<std::size_t>(1024, tone.size() - at))));
  }
  c.timeline.Finish(static_cast<pc::Nanos>(tone.size()) * 45'000);
  double worst = 0;
  for (std::size_t k = 4'410; k + 4'410 < c.Frames(); ++k) {
    const double ideal = 16'000 * std::sin(2 * M_PI * f * static_cast<double>(k) / 44'100);
    worst = std::max(worst, std::fabs(c.Left(k) - ideal));
  }
  EXPECT_LT(worst, 20.0);
}

// Live output hands on the frames as the blocks come, and they are the frames a render
// of the same blocks holds; a stream that has gone quiet gives up what its resampler
// held, and with no stream running the output goes on as silence.
TEST(AudioTimeline, LiveFlushesGiveTheRendersFrames) {
  Collected live(44'100), render(44'100);
  std::vector<std::int16_t> tone(1024);
  std::size_t handedOn = 0;
  pc::Nanos start = 0;
  for (int b = 0; b < 40; ++b) {
    for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = static_cast<std::int16_t>((b * 1024 + i) % 200 * 100);
    const pc::AudioBlock block =
        AtTheCardsRate(Block(start, 22'222, pc::SampleFormat::S16Mono, tone.data(), tone.size()));
    live.timeline.Add(block);
    render.timeline.Add(block);
    start += 1024 * 45'000 + 3'000;  // each block is written as it ends, 3 us apart
    live.timeline.FlushLive(start);
    EXPECT_GE(live.Frames(), handedOn);
    handedOn = live.Frames();
  }
  EXPECT_GT(handedOn, 35u * 2032) << "the frames come as the blocks do";
  const pc::Nanos later = start + 500 * pc::kMillisecond;
  live.timeline.FlushLive(later);
  render.timeline.Finish(later - kLiveQuiet);
  ASSERT_EQ(live.Frames(), render.Frames());
  EXPECT_EQ(live.samples, render.samples);
  EXPECT_EQ(live.Left(live.Frames() - 1), 0);
}

// A long render flushed as it goes, as modplay flushes it (a margin behind the blocks), hands
// on what one cut at the end does: two cards' streams mixed over many seconds.
TEST(AudioTimeline, ALongRunFlushedAsItGoesGivesWhatOneCutGives) {
  Collected flushed, once;
  std::vector<float> card(2 * 1024);
  std::vector<std::int16_t> other(700);
  pc::Nanos start = 0;
  const pc::Nanos block = 1024 * pc::kSecond / 44'100;
  for (int b = 0; b < 600; ++b) {  // 14 s
    for (std::size_t i = 0; i < card.size(); ++i) card[i] = static_cast<float>((b * 2048 + i) % 331) / 400.0f - 0.4f;
    for (std::size_t i = 0; i < other.size(); ++i) other[i] = static_cast<std::int16_t>((b * 700 + i) % 97 * 150 - 7000);
    const pc::AudioBlock first = Block(start, 44'100, pc::SampleFormat::F32Stereo, card.data(), 1024);
    // The second card's blocks start a third of a block later and are shorter.
    const pc::AudioBlock second = Block(start + block / 3, 44'100, pc::SampleFormat::S16Mono, other.data(), other.size());
    for (Collected* c : {&flushed, &once}) {
      c->timeline.Add(first);
      c->timeline.Add(second);
    }
    start += block;
    if (b % 20 == 19) flushed.timeline.Flush(start - 200 * pc::kMillisecond);
  }
  flushed.timeline.Finish(start);
  once.timeline.Finish(start);
  ASSERT_EQ(flushed.Frames(), once.Frames());
  EXPECT_GT(flushed.Frames(), 600u * 1024 - 2);
  EXPECT_TRUE(flushed.samples == once.samples);
}

TEST(AudioTimeline, KeepsStereoChannelsAndMixesOverlapsWithClamping) {
  Collected c;
  const std::int16_t stereo[] = {1000, -2000, 1000, -2000, 30000, -30000, 30000, -30000};
  const std::int16_t mono[] = {5000, 5000, 5000, 5000};
  c.timeline.Add(Block(0, 44'100, pc::SampleFormat::S16Stereo, stereo, 4));
  c.timeline.Add(Block(0, 44'100, pc::SampleFormat::S16Mono, mono, 4));
  c.timeline.Finish(4 * pc::kSecond / 44'100);
  ASSERT_EQ(c.samples.size(), 8u);
  EXPECT_EQ(c.Left(0), 6000);
  EXPECT_EQ(c.Right(0), 3000);
  EXPECT_EQ(c.Left(3), 32767);
  EXPECT_EQ(c.Right(3), -25000);
  EXPECT_TRUE(c.timeline.SawStereo());
}

// A card's float sum may pass full scale; the gain comes first, the clipping last.
TEST(AudioTimeline, GainComesBeforeTheClipping) {
  const float loud[] = {1.5f, -1.5f, 0.25f, -0.25f};
  struct Case {
    double gainDb;
    std::int16_t left0, right0, left1;
  };
  for (Case k : {Case{0, 32767, -32768, 8192}, Case{-6, 24634, -24634, 4106}, Case{-20, 4915, -4915, 819}}) {
    Collected c(44'100, k.gainDb);
    c.timeline.Add(Block(0, 44'100, pc::SampleFormat::F32Stereo, loud, 2));
    c.timeline.Finish(2 * pc::kSecond / 44'100);
    ASSERT_EQ(c.Frames(), 2u);
    EXPECT_EQ(c.Left(0), k.left0) << k.gainDb;
    EXPECT_EQ(c.Right(0), k.right0) << k.gainDb;
    EXPECT_EQ(c.Left(1), k.left1) << k.gainDb;
  }
}

TEST(AudioTimeline, FlushedFramesAreFinalLateSoundIsDroppedAndTheEndIsCut) {
  Collected c;
  std::vector<std::int16_t> loud(4410, 1000);
  c.timeline.Flush(100 * pc::kMillisecond);
  EXPECT_EQ(c.samples.size(), 4410u * 2);
  // A block that starts before the flushed point keeps only its later part.
  c.timeline.Add(Block(50 * pc::kMillisecond, 44'100, pc::SampleFormat::S16Mono, loud.data(), loud.size()));
  // The end comes 10 ms before the block's: the rest is not handed on.
  c.timeline.Finish(140 * pc::kMillisecond);
  ASSERT_EQ(c.Frames(), 4410u + 1764u);
  EXPECT_EQ(c.Left(4409), 0);
  EXPECT_EQ(c.Left(4410), 1000);
  EXPECT_EQ(c.timeline.FramesOut(), 4410 + 1764);
}

}  // namespace
}  // namespace host
