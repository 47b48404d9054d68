// The software mixer's samples kept whole (XM's): stored across as many EMS pages as they
// take, 16-bit points at their depth, loops exact in both directions, long samples mixed
// through the page frame window by window.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "devices/config.h"
#include "devices/dmacontroller.h"
#include "devices/mixer.h"
#include "devices/samplereader.h"
#include "devices/wholesamples.h"
#include "memory/ems.h"
#include "pc/machine.h"
#include "pc/memory.h"
#include "sb_fixture.h"

namespace {

using namespace devices;

constexpr std::uint16_t kRate = 22222;
constexpr std::uint32_t kUnitStep = kRate * 256u;  // Hz x 256: one point per output sample

class WholeSamples : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = sbtest::FreshDirectory("whole");
    pc::MachineConfig config;
    config.directory = dir.string();
    config.emsPages = 64;  // 1 MB
    pc::PowerOn(config, &console);
    ResetMixer();
    deviceConfig = DeviceConfig{};
    deviceConfig.deviceId = DevSb;
    deviceConfig.outputKind = OutputMixer;
    deviceConfig.port = 0x220;
    deviceConfig.irq = 7;
    deviceConfig.dma = 1;
    deviceConfig.mixRate = kRate;
    dmaSlotBytes = 2;
    hooks::sampleCursor = 16;
    sbtest::QuietEngine();
    AllocateMixer();
  }
  void TearDown() override { sbtest::fs::remove_all(dir); }

  // Stores 16-bit (or 8-bit) points as slot n, kept whole; returns what the store kept.
  hooks::Sample Store(int n, const std::vector<std::int16_t>& points, bool sixteen, std::uint8_t looped = 0,
                      std::int32_t loopStart = 0, std::int32_t loopEnd = 0, std::uint8_t sustain = 0,
                      std::int32_t sustainStart = 0, std::int32_t sustainEnd = 0) {
    std::vector<std::uint8_t> bytes;
    for (std::int16_t p : points) {
      if (sixteen) bytes.push_back(static_cast<std::uint8_t>(p));
      bytes.push_back(static_cast<std::uint8_t>(sixteen ? p >> 8 : p));
    }
    {
      std::ofstream out(dir / "sample.bin", std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    hooks::Sample s{1, static_cast<std::int32_t>(points.size()), loopStart, loopEnd, looped,
                    static_cast<std::uint8_t>(sixteen ? kSample16Bit : 0), 0, 0};
    s.wide = sixteen;
    s.whole = true;
    s.sustainLooped = sustain;
    s.sustainStart = sustainStart;
    s.sustainEnd = sustainEnd;
    pc::rt::File file;
    pc::rt::Reset(file, "SAMPLE.BIN");
    StoreSampleEms(file, hooks::sampleCursor, n, s, 0);
    pc::rt::Close(file);
    return s;
  }
  // Point i of a stored sample, read back through the page frame.
  static int Point(const hooks::Sample& s, std::uint32_t i) {
    const std::uint32_t width = s.wide ? 2 : 1;
    const std::uint32_t byte = i * width;
    memory::EmsMap(emsHandle, static_cast<std::uint16_t>(s.dataOffset + byte / 16384), 0);
    const std::uint32_t at = 0xE0000 + byte % 16384;
    if (width == 1) return static_cast<std::int8_t>(pc::Peek8(at));
    return static_cast<std::int16_t>(pc::Peek8(at) | pc::Peek8(at + 1) << 8);
  }
  void Start(int v, int n, std::uint32_t frequency, std::uint16_t volume, std::uint32_t offset = 0) {
    hooks::VoiceState& voice = hooks::voiceStates[v];
    voice.instrument = static_cast<std::uint16_t>(n);
    voice.frequency = frequency;
    voice.volume = volume;
    voice.offset = offset;
    voice.flags = hooks::VF_START | hooks::VF_VOLUME;
    if (hooks::lastVoice < v) hooks::lastVoice = static_cast<std::int16_t>(v);
  }
  // The sums of one filled half: what the voices added to each output sample.
  std::vector<int> FillSums() {
    halfOffset = halfOffset == 0 ? kHalfSamples : 0;
    FillHalf();
    std::vector<int> out;
    for (std::size_t i = 0; i < kHalfSamples; ++i) out.push_back(sbtest::Word(AccumBuffer, i) - 0x8000);
    return out;
  }

  struct Console : pc::Host {
    std::string text;
    void OnConsole(std::string_view t) override { text += t; }
  } console;
  sbtest::fs::path dir;
};

std::vector<std::int16_t> Ramp16(int n, int step = 3) {
  std::vector<std::int16_t> points;
  for (int i = 0; i < n; ++i) points.push_back(static_cast<std::int16_t>((i * step) % 60000 - 30000));
  return points;
}

TEST_F(WholeSamples, LongSixteenBitSamplesAreStoredWholeWithTheirTails) {
  const std::vector<std::int16_t> points = Ramp16(100000);  // 200,000 bytes: 13 pages
  struct Case {
    const char* what;
    std::uint8_t looped;
    std::int32_t loopStart, loopEnd;
    int tail0, tail1;
  };
  const Case cases[] = {
      {"one-shot: silence after", 0, 0, 0, 0, 0},
      {"forward: the loop's start after its end", 1, 50000, 90000, points[50000], points[50001]},
      {"ping-pong: its end backwards", 2, 50000, 90000, points[89999], points[89998]},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::uint32_t before = hooks::sampleCursor;
    const hooks::Sample s = Store(1, points, true, c.looped, c.loopStart, c.loopEnd);
    EXPECT_EQ(s.kind, 1);
    EXPECT_EQ(s.emsPages, 13u);
    EXPECT_EQ(s.dataOffset, before / 16384);
    EXPECT_EQ(hooks::sampleCursor, before + 13 * 16384);
    for (std::uint32_t i : {0u, 8191u, 8192u, 32767u, 32768u, 65536u, 89999u}) EXPECT_EQ(Point(s, i), points[i]) << i;
    const std::uint32_t at = c.looped != 0 ? static_cast<std::uint32_t>(c.loopEnd) : 100000u;
    EXPECT_EQ(Point(s, at), c.tail0);
    EXPECT_EQ(Point(s, at + 1), c.tail1);
  }
}

TEST_F(WholeSamples, OneShotPlaysEachPointAtItsDepthAndEnds) {
  const std::vector<std::int16_t> points = {8, -8, 32767, -32768, 1000, 7, 0, 0, 24};
  Store(1, points, true);
  Start(0, 1, kUnitStep, 64);
  const std::vector<int> sums = FillSums();
  for (std::size_t i = 0; i < points.size(); ++i) EXPECT_EQ(sums[i], points[i] >> 3) << i;  // volume 64: /8
  EXPECT_EQ(sums[points.size()], 0);
  // Half the volume, 8-bit points as the high byte of 16.
  Store(2, {100, -100, 127}, false);
  Start(0, 2, kUnitStep, 32);
  const std::vector<int> quieter = FillSums();
  EXPECT_EQ(quieter[0], 100 * 256 * 32 >> 9);
  EXPECT_EQ(quieter[1], -100 * 256 * 32 >> 9);
  EXPECT_EQ(quieter[2], 127 * 256 * 32 >> 9);
  EXPECT_EQ(quieter[3], 0);
}

// The song's amplification (an IT song's mix volume) scales each point with the voice's
// volume, rounded as the plain level is, rather than the sums after them.
TEST_F(WholeSamples, TheSongsAmplificationScalesEachPoint) {
  const std::vector<std::int16_t> points = {1000, -1000, 7, -7, 32767};
  Store(1, points, true);
  for (int amplification : {48, 70, 128}) {
    SCOPED_TRACE(amplification);
    hooks::mixAmplification = static_cast<std::uint8_t>(amplification);
    Start(0, 1, kUnitStep, 64);
    const std::vector<int> sums = FillSums();
    for (std::size_t i = 0; i < points.size(); ++i) {
      EXPECT_EQ(sums[i], (points[i] * amplification) >> 9) << i;  // volume 64: x 64 / 2^15
    }
  }
  hooks::mixAmplification = hooks::kPlainAmplification;
}

TEST_F(WholeSamples, LoopsRepeatExactlyForwardAndBackAndForth) {
  std::vector<std::int16_t> points;
  for (int i = 0; i < 8; ++i) points.push_back(static_cast<std::int16_t>(800 * (i + 1)));
  auto pointsPlayed = [&](std::uint8_t looped) {
    Store(1, points, true, looped, 2, 6);
    Start(0, 1, kUnitStep, 64);
    const std::vector<int> sums = FillSums();
    std::vector<int> index;
    for (int i = 0; i < 20; ++i) index.push_back(sums[static_cast<std::size_t>(i)] / 100 - 1);  // point k sums to 100 (k + 1)
    return index;
  };
  // A loop of 4 points (2..5) has a period of exactly 4.
  EXPECT_EQ(pointsPlayed(1), (std::vector<int>{0, 1, 2, 3, 4, 5, 2, 3, 4, 5, 2, 3, 4, 5, 2, 3, 4, 5, 2, 3}));
  // Back and forth: turning at the loop's end (its last point once more) and its start.
  EXPECT_EQ(pointsPlayed(2), (std::vector<int>{0, 1, 2, 3, 4, 5, 5, 5, 4, 3, 2, 3, 4, 5, 5, 5, 4, 3, 2, 3}));
}

// A sustain loop plays until the voice is released; the voice then goes on from where it
// is (here at the sustain loop's end) to the loop (brought into it when past its end) or to the sample's end.
TEST_F(WholeSamples, SustainLoopsHoldUntilTheRelease) {
  std::vector<std::int16_t> points;
  for (int i = 0; i < 12; ++i) points.push_back(static_cast<std::int16_t>(800 * (i + 1)));
  struct Case {
    const char* what;
    std::uint8_t sustain;
    std::int32_t sustainStart, sustainEnd;
    std::uint8_t loop;
    std::int32_t loopStart, loopEnd;
    std::vector<int> held, released;  // the first points of the half before the release and after
  };
  const Case cases[] = {
      {"forward sustain, then the loop after it", 1, 2, 4, 1, 6, 10,
       {0, 1, 2, 3, 2, 3, 2, 3}, {4, 5, 6, 7, 8, 9, 6, 7, 8, 9}},
      {"a sustain loop after the loop: into the loop at once", 1, 8, 10, 1, 2, 6,
       {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 8, 9}, {2, 3, 4, 5, 2, 3, 4, 5}},
      {"no loop after it: on to the end and silence", 1, 2, 4, 0, 0, 0,
       {0, 1, 2, 3, 2, 3}, {4, 5, 6, 7, 8, 9, 10, 11, -1, -1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const hooks::Sample stored = Store(1, points, true, c.loop, c.loopStart, c.loopEnd, c.sustain, c.sustainStart, c.sustainEnd);
    // The points as they are: no seam written over them.
    if (c.loop != 0) {
      EXPECT_EQ(Point(stored, static_cast<std::uint32_t>(c.loopEnd)), points[static_cast<std::size_t>(c.loopEnd)]);
    }
    Start(0, 1, kUnitStep, 64);
    auto pointsOf = [](const std::vector<int>& sums, std::size_t n) {
      std::vector<int> index;
      for (std::size_t i = 0; i < n; ++i) index.push_back(sums[i] / 100 - 1);  // point k sums to 100 (k + 1)
      return index;
    };
    EXPECT_EQ(pointsOf(FillSums(), c.held.size()), c.held);
    hooks::voiceStates[0].flags = hooks::VF_RELEASE;
    EXPECT_EQ(pointsOf(FillSums(), c.released.size()), c.released);
  }
}

// A stereo sample is kept as the mean of its two channels, point by point, at either depth:
// what the mono sum hears of the two sides.
TEST_F(WholeSamples, StereoSamplesKeepTheMeanOfTheirChannels) {
  const std::vector<std::int16_t> left = {1000, -1000, 32767, -32768, 7, 0};
  const std::vector<std::int16_t> right = {3000, 1000, 32767, -32768, -8, 0};
  for (bool sixteen : {true, false}) {
    SCOPED_TRACE(sixteen ? "16-bit" : "8-bit");
    std::vector<std::uint8_t> bytes;
    for (const auto* channel : {&left, &right}) {
      for (std::int16_t p : *channel) {
        if (sixteen) bytes.push_back(static_cast<std::uint8_t>(p));
        bytes.push_back(static_cast<std::uint8_t>(p >> 8));
      }
    }
    {
      std::ofstream out(dir / "sample.bin", std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    hooks::Sample s{1, static_cast<std::int32_t>(left.size()), 0, 0, 0,
                    static_cast<std::uint8_t>(kSampleStereo | (sixteen ? kSample16Bit : 0)), 0, 0};
    s.wide = sixteen;
    s.whole = true;
    pc::rt::File file;
    pc::rt::Reset(file, "SAMPLE.BIN");
    StoreSampleEms(file, hooks::sampleCursor, 1, s, 0);
    EXPECT_EQ(pc::rt::FilePos(file), bytes.size());  // both channels read
    pc::rt::Close(file);
    for (std::size_t i = 0; i < left.size(); ++i) {
      const int l = sixteen ? left[i] : left[i] >> 8, r = sixteen ? right[i] : right[i] >> 8;
      EXPECT_EQ(Point(s, static_cast<std::uint32_t>(i)), (l + r) >> 1) << i;
    }
  }
}

TEST_F(WholeSamples, LongSamplesPlayAcrossTheFramesWindows) {
  const std::vector<std::int16_t> points = Ramp16(150000, 1);  // 300,000 bytes: past four windows
  Store(1, points, true);
  // From point 32000 (and from one past 65,535), three points a sample, forward through
  // windows of 32,768 points.
  for (std::uint32_t from : {32000u, 100001u}) {
    SCOPED_TRACE(from);
    Start(0, 1, 3 * kUnitStep, 64, from);
    std::uint32_t expected = from;
    for (int fill = 0; fill < 40; ++fill) {
      const std::vector<int> sums = FillSums();
      for (std::size_t i = 0; i < sums.size() && expected < 150000; ++i, expected += 3) {
        ASSERT_EQ(sums[i], points[expected] >> 3) << "point " << expected;
      }
    }
    EXPECT_GE(expected, 150000u);
  }
}

TEST_F(WholeSamples, LoopsPlayedBackwardsAcrossWindows) {
  std::vector<std::int16_t> points;
  for (std::int64_t i = 0; i < 100000; ++i) points.push_back(static_cast<std::int16_t>(i * 65535 / 100000 - 32768));
  Store(1, points, true, 2, 1000, 99000);
  Start(0, 1, 50 * kUnitStep, 64, 60000);
  // Forward to the end, then back through every window down to the loop's start.
  std::vector<int> heard;
  for (int fill = 0; fill < 4; ++fill) {
    for (int s : FillSums()) heard.push_back(s);
  }
  // Back from the turn at the loop's end, the sums fall at every sample down to the loop's
  // start: no jump where the windows meet.
  int falling = 0;
  int longest = 0;
  for (std::size_t i = 1; i < heard.size(); ++i) {
    falling = heard[i] < heard[i - 1] ? falling + 1 : 0;
    longest = std::max(longest, falling);
  }
  EXPECT_GE(longest, 1958);  // (99000 - 1000) / 50 samples back, with no jump between windows
}

TEST_F(WholeSamples, SilentVoicesMoveOnAsIfHeard) {
  std::vector<std::int16_t> points;
  for (int i = 0; i < 40; ++i) points.push_back(static_cast<std::int16_t>(100 * (i + 1)));
  for (std::uint8_t looped : {std::uint8_t{1}, std::uint8_t{2}}) {
    SCOPED_TRACE(looped);
    Store(1, points, true, looped, 10, 30);
    Start(0, 1, kUnitStep, 64);
    const std::vector<int> heard = FillSums();
    const std::vector<int> heardNext = FillSums();
    Store(2, points, true, looped, 10, 30);
    Start(0, 2, kUnitStep, 0);
    FillSums();  // a whole half unheard
    hooks::voiceStates[0].volume = 64;
    EXPECT_EQ(FillSums(), heardNext);
    (void)heard;
  }
}

TEST_F(WholeSamples, SamplesBeyondExpandedMemoryStaySilentAndAreSaidOnce) {
  ForgetEmsSamples();  // a load begins
  const hooks::Sample big = Store(1, Ramp16(600000), true);  // 1.2 MB of 1 MB
  EXPECT_EQ(big.kind, 0);
  EXPECT_EQ(Store(2, Ramp16(600000), true).kind, 0);
  const hooks::Sample small = Store(3, Ramp16(100), true);  // what still fits is kept
  EXPECT_EQ(small.kind, 1);
  EXPECT_NE(console.text.find("Not enough expanded memory: some samples stay silent"), std::string::npos);
  EXPECT_EQ(console.text.find("Not enough", console.text.find("Not enough") + 1), std::string::npos);
  Start(0, 1, kUnitStep, 64);
  for (int s : FillSums()) ASSERT_EQ(s, 0);
}

// The resonant filter of a voice: a tone well below the cutoff passes, one far above it
// is taken out as a two-pole filter takes it (12 dB an octave), and resonance lifts a
// tone at the cutoff; off again, the voice sounds as one that was never filtered. The
// cutoffs are the tracker's: 46 is 494 Hz, 100 is 2349 Hz.
TEST_F(WholeSamples, TheFilterShapesAVoicesTone) {
  constexpr int kCycle = 64;
  std::vector<std::int16_t> sine;
  for (int i = 0; i < kCycle; ++i) sine.push_back(static_cast<std::int16_t>(std::lround(2000 * std::sin(2 * M_PI * i / kCycle))));
  Store(1, sine, true, hooks::kForwardLoop, 0, kCycle);
  // The RMS of the second half filled, the first letting the filter settle.
  auto rms = [&](double hz, int filter, int cutoff, int resonance) {
    Start(0, 1, static_cast<std::uint32_t>(std::lround(hz * kCycle * 256)), 64);
    hooks::VoiceState& voice = hooks::voiceStates[0];
    voice.filter = static_cast<std::uint8_t>(filter);
    voice.filterCutoff = static_cast<std::uint16_t>(cutoff * 512);
    voice.filterResonance = static_cast<std::uint8_t>(resonance);
    voice.flags |= hooks::VF_FILTER;
    FillSums();
    double sum = 0;
    const std::vector<int> sums = FillSums();
    for (int v : sums) sum += double(v) * v;
    return std::sqrt(sum / static_cast<double>(sums.size()));
  };
  struct Case {
    const char* what;
    double hz;
    int cutoff, resonance;
    double lowestDb, highestDb;  // the filtered tone against the unfiltered one
  };
  const Case cases[] = {
      {"a tone below the cutoff passes", 100, 46, 0, -0.5, 0.5},
      {"three octaves above it: 36 dB down", 4000, 46, 0, -39, -33},
      {"an octave and a fifth above: 12 dB down", 4000, 100, 0, -14, -9},
      {"full resonance at the cutoff: 23 dB up", 494, 46, 127, 20, 25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const double db = 20 * std::log10(rms(c.hz, 1, c.cutoff, c.resonance) / rms(c.hz, 0, 0, 0));
    EXPECT_GE(db, c.lowestDb);
    EXPECT_LE(db, c.highestDb);
  }
  // Turned off on the voice's next note, the filter leaves nothing of itself behind.
  ResetWholeVoices();
  Start(0, 1, 4000 * kCycle * 256, 64);
  const std::vector<int> unfiltered = FillSums();
  rms(4000, 1, 46, 127);
  Start(0, 1, 4000 * kCycle * 256, 64);
  hooks::voiceStates[0].filter = 0;
  EXPECT_EQ(FillSums(), unfiltered);
}

}  // namespace
