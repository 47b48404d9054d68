// The Sound Blaster card from its ports, DMA channel and interrupt line, as a driver
// uses them, with what it plays captured from the machine's audio output.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "pc/audio.h"
#include "pc/cpu.h"
#include "pc/machine.h"
#include "pc/memory.h"
#include "pc/pic.h"
#include "pc/ports.h"
#include "pc/sbdsp.h"
#include "pc/time.h"

namespace {

// Owns a copy of the samples, so a test can inspect a block long after the callback that delivered
// it has returned.
struct Captured {
  pc::Nanos start;
  std::uint32_t rate;
  pc::SampleFormat format;
  std::vector<std::uint8_t> bytes;
  std::size_t frames;
  double exactRate;
};

struct AudioCapture : pc::Host {
  std::vector<Captured> blocks;
  void OnAudio(const pc::AudioBlock& b) override {
    auto* p = static_cast<const std::uint8_t*>(b.data);
    // The length in bytes depends on the format: 4 frames of 16-bit stereo are 16 bytes.
    blocks.push_back({b.start, b.rate, b.format,
                      std::vector<std::uint8_t>(p, p + b.frames * pc::BytesPerFrame(b.format)), b.frames,
                      pc::ExactRate(b)});
  }
};

// Global because the handler is a plain function without access to the fixture; PowerOn sets it
// back to 0.
int interrupts = 0;
// Acknowledging the card lets its line drop, so the next block can raise a new edge. The 20h
// written to port 20h then ends the interrupt at the controller, which would otherwise hold back
// further ones on this line.
void CountingHandler(pc::Regs&) {
  ++interrupts;
  pc::In8(0x22E);  // acknowledge the 8-bit interrupt
  pc::In8(0x22F);  // and the 16-bit one
  pc::Out8(0x20, 0x20);
}

// Must agree with A220 in PowerOn's settings and with the handler's 22Eh and 22Fh, which are
// offsets 0Eh and 0Fh from here.
constexpr std::uint16_t kBase = 0x220;
constexpr std::uint32_t kBuffer = 0x40000;  // page 4, offset 0 (for bytes and words)

// Every test starts with a type 6 card. A test of another type calls PowerOn again, which zeroes
// the interrupt count but keeps the blocks already captured in host, so tests that loop clear
// those themselves.
class SoundBlaster : public ::testing::Test {
 protected:
  void PowerOn(std::uint8_t type) {
    pc::MachineConfig config;
    config.blaster = pc::BlasterCardFromEnv("A220 I7 D1 H5 T" + std::to_string(type));
    pc::PowerOn(config, &host);
    interrupts = 0;
    // IRQ 7 arrives at vector 08h + 7 = 0Fh, and bit 7 of the mask at port 21h has to be clear for
    // it; the other lines keep their masks.
    pc::SetVector(0x0F, CountingHandler);
    pc::Out8(0x21, static_cast<std::uint8_t>(pc::In8(0x21) & ~0x80));
  }
  void SetUp() override { PowerOn(6); }

  // The reset is the pulse of 1 and then 0. It leaves AAh waiting to be read, which matters to
  // tests that later check for an empty read port.
  void Reset() {
    pc::Out8(kBase + 6, 1);
    pc::Out8(kBase + 6, 0);
  }
  // Does not poll the busy bit, so bytes sent while the DSP is busy are lost.
  void Dsp(std::initializer_list<std::uint8_t> bytes) {
    for (std::uint8_t b : bytes) pc::Out8(kBase + 0x0C, b);
  }
  std::uint8_t ReadDsp() { return pc::In8(kBase + 0x0A); }

  // Channel 1 (or 5) at kBuffer, single cycle, memory to device.
  void ProgramChannel(int channel, std::uint16_t count) {
    // Channels from 4 up belong to the second controller, which counts 16-bit words and has its
    // own ports. The count is one less than the number of transfers: 99 moves 100.
    const bool words = channel >= 4;
    const std::uint16_t mask = words ? 0xD4 : 0x0A, mode = words ? 0xD6 : 0x0B, ff = words ? 0xD8 : 0x0C;
    const std::uint16_t address = words ? 0xC4 : 0x02, countPort = words ? 0xC6 : 0x03, page = words ? 0x8B : 0x83;
    // The channel stays masked until all its registers are set, so no transfer can run on a
    // half-written address or count. Bit 2 masks: channel 5 gives (5 & 3) | 4 = 5.
    pc::Out8(mask, static_cast<std::uint8_t>((channel & 3) | 4));
    // Any write here resets the byte flip-flop, so that the address and count pairs below are
    // taken low byte first.
    pc::Out8(ff, 0);
    pc::Out8(mode, static_cast<std::uint8_t>(0x48 | (channel & 3)));
    pc::Out8(address, 0);
    pc::Out8(address, 0);
    pc::Out8(page, 4);
    pc::Out8(countPort, static_cast<std::uint8_t>(count));
    pc::Out8(countPort, static_cast<std::uint8_t>(count >> 8));
    pc::Out8(mask, static_cast<std::uint8_t>(channel & 3));
  }
  void FillBuffer(std::size_t bytes) {
    // Neighbouring samples differ and the pattern repeats only after 256 bytes, so a skipped or
    // doubled sample shows up.
    for (std::size_t i = 0; i < bytes; ++i) pc::Poke8(kBuffer + static_cast<std::uint32_t>(i), static_cast<std::uint8_t>(i * 7));
  }

  AudioCapture host;
};

TEST_F(SoundBlaster, ResetOffersAaAndTheVersionFollowsTheType) {
  struct Case {
    std::uint8_t type, major, minor;
  };
  for (Case c : {Case{1, 2, 1}, Case{2, 3, 2}, Case{3, 3, 2}, Case{6, 4, 5}}) {
    PowerOn(c.type);
    EXPECT_EQ(pc::In8(kBase + 0x0E) & 0x80, 0);  // nothing to read yet
    Reset();
    EXPECT_EQ(pc::In8(kBase + 0x0E) & 0x80, 0x80);
    EXPECT_EQ(ReadDsp(), 0xAA);
    Dsp({0xE1});
    EXPECT_EQ(ReadDsp(), c.major) << int(c.type);
    EXPECT_EQ(ReadDsp(), c.minor) << int(c.type);
    EXPECT_EQ(pc::In8(kBase + 0x0C) & 0x80, 0);  // not busy
  }
}

TEST_F(SoundBlaster, SingleCycleBlockPlaysAtTheTimeConstantRateThenInterrupts) {
  PowerOn(1);
  Reset();
  FillBuffer(100);
  ProgramChannel(1, 99);
  // Time constant D3h is 211, and 256 - 211 = 45 microseconds per sample.
  Dsp({0xD1, 0x40, 0xD3});  // speaker on; 1,000,000 / 45 Hz
  // The length is also one less than the samples, low byte first: 99, 0 plays 100.
  Dsp({0x14, 99, 0});
  const pc::Nanos start = pc::Now();
  // One nanosecond short of the end: the last sample must last its full period before the
  // interrupt, 100 * 45 us = 4.5 ms after the start.
  pc::AdvanceTo(start + 100 * 45 * pc::kMicrosecond - 1);
  EXPECT_EQ(interrupts, 0);
  pc::AdvanceTo(start + 100 * 45 * pc::kMicrosecond);
  EXPECT_EQ(interrupts, 1);
  ASSERT_EQ(host.blocks.size(), 1u);
  const Captured& b = host.blocks[0];
  EXPECT_EQ(b.start, start);
  EXPECT_EQ(b.rate, 22222u);
  EXPECT_EQ(b.exactRate, 1e6 / 45);  // the card's own rate, not the whole number
  EXPECT_EQ(b.format, pc::SampleFormat::U8Mono);
  ASSERT_EQ(b.frames, 100u);
  for (std::size_t i = 0; i < 100; ++i) EXPECT_EQ(b.bytes[i], static_cast<std::uint8_t>(i * 7));
  // The card stopped: nothing more plays, no further interrupt.
  pc::Advance(50 * pc::kMillisecond);
  EXPECT_EQ(interrupts, 1);
  EXPECT_EQ(host.blocks.size(), 1u);
}

TEST_F(SoundBlaster, TransfersAreTakenOnePerSamplePeriod) {
  Reset();
  FillBuffer(1000);
  ProgramChannel(1, 999);
  Dsp({0x40, 0xD3, 0x14, 0xE7, 0x03});  // 1000 samples
  const pc::Nanos start = pc::Now();
  // Sample k is taken at k periods, so just past the tenth period eleven have been taken, the
  // first at once.
  pc::AdvanceTo(start + 10 * 45 * pc::kMicrosecond + 1);  // samples 0..10 are due
  // Reading the controller shows the transfers made so far.
  pc::Out8(0x0C, 0);
  std::uint16_t count = pc::In8(0x03);
  count = static_cast<std::uint16_t>(count | (pc::In8(0x03) << 8));
  // The register counts down from 999, leaving 988.
  EXPECT_EQ(count, 999 - 11);
}

// The sample clock runs on between single-cycle blocks: a block started within the
// sample period after the last one ended plays its first frame in that period, right
// after the last one's last frame; started later, it begins on its command.
TEST_F(SoundBlaster, ABlockStartedWithinASamplePeriodFollowsWithoutAPause) {
  struct Case {
    std::uint8_t type;
    std::initializer_list<std::uint8_t> start;  // the command bytes of one 10-frame block
    pc::Nanos period;
    pc::Nanos delay;  // from the end of a block to the start of the next
    bool follows;
  };
  const Case cases[] = {
      {1, {0x14, 9, 0}, 45'000, 13'000, true},
      {1, {0x14, 9, 0}, 45'000, 44'999, true},
      {1, {0x14, 9, 0}, 45'000, 45'000, false},
      {3, {0x48, 9, 0, 0x91}, 22'000, 15'000, true},
      {6, {0xB0, 0x00, 9, 0}, 45'000, 13'000, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << int(c.type) << " after " << c.delay << " ns");
    PowerOn(c.type);
    host.blocks.clear();
    Reset();
    const int channel = c.type == 6 ? 5 : 1;
    Dsp({0xD1, 0x40, static_cast<std::uint8_t>(256 - c.period / 1000)});
    pc::Nanos start = 0;
    for (int b = 0; b < 3; ++b) {
      ProgramChannel(channel, 9);
      // The command's last byte comes `delay` after the block's end (its port access
      // included).
      const auto bytes = static_cast<pc::Nanos>(c.start.size());
      if (b > 0) pc::AdvanceTo(start + 10 * c.period + c.delay - bytes * pc::kPortAccessCost);
      Dsp(c.start);
      if (b == 0) start = pc::Now();
      if (b > 0) start = c.follows ? start + 10 * c.period : pc::Now();
      pc::AdvanceTo(start + 10 * c.period);
      ASSERT_EQ(interrupts, b + 1);
      ASSERT_EQ(host.blocks.size(), static_cast<std::size_t>(b + 1));
      EXPECT_EQ(host.blocks[b].start, start);
    }
  }
}

TEST_F(SoundBlaster, SpeakerOffSilencesTheOlderCardsOnly) {
  for (std::uint8_t type : {std::uint8_t{3}, std::uint8_t{6}}) {
    PowerOn(type);
    host.blocks.clear();
    Reset();  // the speaker is off after a reset
    ProgramChannel(1, 9);
    Dsp({0x40, 0xD3, 0x14, 9, 0});
    pc::Advance(pc::kMillisecond);
    EXPECT_EQ(interrupts, 1) << int(type);
    // Only the sound is missing: the type 3 card still runs through its 10 samples and interrupts.
    EXPECT_EQ(host.blocks.size(), type == 6 ? 1u : 0u) << int(type);
  }
}

// A flush hands on the frames of the block played so far; the rest follow at its end,
// each frame once and in order.
TEST_F(SoundBlaster, AFlushHandsOnTheFramesPlayedSoFar) {
  constexpr std::uint16_t kFrames = 1000;  // 45 ms at 45 us a frame
  PowerOn(1);
  Reset();
  FillBuffer(kFrames);
  ProgramChannel(1, kFrames - 1);
  Dsp({0x40, 0xD3, 0xD1, 0x14, static_cast<std::uint8_t>(kFrames - 1), static_cast<std::uint8_t>((kFrames - 1) >> 8)});
  const pc::Nanos started = pc::Now();
  pc::AdvanceTo(started + 10 * pc::kMillisecond);
  host.blocks.clear();
  pc::FlushSoundBlaster();
  ASSERT_EQ(host.blocks.size(), 1u);
  EXPECT_NEAR(static_cast<double>(host.blocks[0].frames), 10'000 / 45.0, 2.0);
  pc::AdvanceTo(started + 60 * pc::kMillisecond);
  EXPECT_EQ(interrupts, 1);
  std::vector<std::uint8_t> played;
  for (const Captured& b : host.blocks) played.insert(played.end(), b.bytes.begin(), b.bytes.end());
  ASSERT_EQ(played.size(), kFrames);
  for (std::size_t i = 0; i < played.size(); ++i) ASSERT_EQ(played[i], static_cast<std::uint8_t>(i * 7)) << i;
}

TEST_F(SoundBlaster, HighSpeedBlockKeepsTheDspBusy) {
  PowerOn(3);
  Reset();
  // Takes the AAh of the reset, so that the empty read port below shows that E1h got no answer.
  ReadDsp();
  ProgramChannel(1, 99);
  // EAh is 234, so a sample lasts 256 - 234 = 22 us. 48h sets the length of 100 that 91h then
  // plays.
  Dsp({0xD1, 0x40, 0xEA, 0x48, 99, 0, 0x91});  // 45454 Hz
  const pc::Nanos start = pc::Now();
  EXPECT_EQ(pc::In8(kBase + 0x0C) & 0x80, 0x80);
  Dsp({0xE1});  // lost while busy
  EXPECT_EQ(pc::In8(kBase + 0x0E) & 0x80, 0);
  pc::AdvanceTo(start + 100 * 22 * pc::kMicrosecond);
  EXPECT_EQ(interrupts, 1);
  EXPECT_EQ(pc::In8(kBase + 0x0C) & 0x80, 0);
  ASSERT_EQ(host.blocks.size(), 1u);
  EXPECT_EQ(host.blocks[0].rate, 45454u);
  EXPECT_EQ(host.blocks[0].exactRate, 1e6 / 22);
  EXPECT_EQ(host.blocks[0].frames, 100u);
}

TEST_F(SoundBlaster, SixteenBitBlocksOnTheHighChannel) {
  for (std::size_t i = 0; i < 8; ++i) pc::Poke16(kBuffer + 2 * static_cast<std::uint32_t>(i), static_cast<std::uint16_t>(0x8000 + i * 0x100));
  Reset();
  struct Case {
    std::uint8_t mode;
    pc::SampleFormat format;
    std::size_t frames;
    std::int16_t first, second;
  };
  const Case cases[] = {
      {0x00, pc::SampleFormat::S16Mono, 8, 0x0000, 0x0100},           // unsigned: 8000h is silence
      {0x10, pc::SampleFormat::S16Mono, 8, -32768, -32768 + 0x100},   // signed, as stored
      {0x20, pc::SampleFormat::S16Stereo, 4, 0x0000, 0x0100},         // unsigned stereo pairs
  };
  for (const Case& c : cases) {
    host.blocks.clear();
    interrupts = 0;
    ProgramChannel(5, 7);
    // The length counts words, not frames, so 7 means 8 words: eight mono frames or four stereo
    // ones.
    Dsp({0x40, 0xD3, 0xB0, c.mode, 7, 0});
    pc::Advance(pc::kMillisecond);
    EXPECT_EQ(interrupts, 1);
    ASSERT_EQ(host.blocks.size(), 1u);
    EXPECT_EQ(host.blocks[0].format, c.format);
    EXPECT_EQ(host.blocks[0].frames, c.frames);
    // The first two words are successive frames in mono, but the two channels of frame 0 in
    // stereo.
    std::int16_t s[2];
    std::memcpy(s, host.blocks[0].bytes.data(), 4);
    EXPECT_EQ(s[0], c.first);
    EXPECT_EQ(s[1], c.second);
  }
}

TEST_F(SoundBlaster, OlderDspsDoNotKnowSixteenBitOutput) {
  PowerOn(3);
  Reset();
  // The channel is ready and the speaker on, so the lack of sound and interrupt comes down to the
  // DSP command.
  ProgramChannel(5, 7);
  Dsp({0xD1, 0x40, 0xD3, 0xB0, 0x00, 7, 0});
  pc::Advance(pc::kMillisecond);
  EXPECT_EQ(interrupts, 0);
  EXPECT_TRUE(host.blocks.empty());
}

TEST_F(SoundBlaster, AMaskedChannelMakesTheCardWait) {
  Reset();
  ProgramChannel(1, 99);
  pc::Out8(0x0A, 5);  // masked before the block starts
  Dsp({0x40, 0xD3, 0x14, 99, 0});
  pc::Advance(20 * pc::kMillisecond);
  EXPECT_EQ(interrupts, 0);
  EXPECT_TRUE(host.blocks.empty());
  pc::Out8(0x0A, 1);
  const pc::Nanos resumed = pc::Now();
  pc::AdvanceTo(resumed + 100 * 45 * pc::kMicrosecond - 1);
  EXPECT_EQ(interrupts, 0);
  pc::AdvanceTo(resumed + 100 * 45 * pc::kMicrosecond);
  EXPECT_EQ(interrupts, 1);
  ASSERT_EQ(host.blocks.size(), 1u);
  // The block is timed from the unmasking, not from the command sent 20 ms earlier.
  EXPECT_EQ(host.blocks[0].start, resumed);
}

TEST_F(SoundBlaster, TerminalCountInTheMiddleOfABlockStallsItUntilRepointed) {
  Reset();
  FillBuffer(100);
  ProgramChannel(1, 49);  // only half the block
  Dsp({0x40, 0xD3, 0x14, 99, 0});
  const pc::Nanos start = pc::Now();
  pc::Advance(20 * pc::kMillisecond);
  EXPECT_EQ(interrupts, 0);
  ASSERT_EQ(host.blocks.size(), 1u);  // the part played so far
  EXPECT_EQ(host.blocks[0].frames, 50u);
  EXPECT_EQ(host.blocks[0].start, start);
  // Restarts the channel at the buffer's beginning. The DSP still needs 50 of its 100 samples, so
  // no new command is sent and the interrupt comes after 50 more periods.
  ProgramChannel(1, 49);
  pc::Advance(50 * 45 * pc::kMicrosecond);
  EXPECT_EQ(interrupts, 1);
  ASSERT_EQ(host.blocks.size(), 2u);
  EXPECT_EQ(host.blocks[1].frames, 50u);
}

TEST_F(SoundBlaster, PauseAndContinueMoveTheBlockEnd) {
  Reset();
  ProgramChannel(1, 99);
  Dsp({0x40, 0xD3, 0x14, 99, 0});
  pc::Advance(50 * 45 * pc::kMicrosecond);
  Dsp({0xD0});
  // Longer than the whole 4.5 ms block, so it would have ended here had the pause not held it.
  pc::Advance(10 * pc::kMillisecond);
  EXPECT_EQ(interrupts, 0);
  Dsp({0xD4});
  // About 50 samples remain. Checking at 48 and then 51 periods leaves room for where in a sample
  // the pause fell.
  pc::Advance(48 * 45 * pc::kMicrosecond);
  EXPECT_EQ(interrupts, 0);
  pc::Advance(3 * 45 * pc::kMicrosecond);
  EXPECT_EQ(interrupts, 1);
}

TEST_F(SoundBlaster, AutoInitRepeatsUntilItsExitCommand) {
  Reset();
  pc::Out8(0x0A, 5);
  pc::Out8(0x0C, 0);
  pc::Out8(0x0B, 0x59);  // auto-initialise, memory to device, channel 1
  pc::Out8(0x02, 0);
  pc::Out8(0x02, 0);
  pc::Out8(0x83, 4);
  // The channel wraps after 20 bytes, two blocks of 10, and goes on without being programmed
  // again.
  pc::Out8(0x03, 19);
  pc::Out8(0x03, 0);
  pc::Out8(0x0A, 1);
  Dsp({0x40, 0xD3, 0x48, 9, 0, 0x1C});  // blocks of 10
  // Blocks end at 10, 20 and 30 samples; the fourth is half played when the exit command arrives
  // and ends at 40.
  pc::Advance(35 * 45 * pc::kMicrosecond);
  EXPECT_EQ(interrupts, 3);
  Dsp({0xDA});
  pc::Advance(10 * pc::kMillisecond);
  EXPECT_EQ(interrupts, 4);  // the block under way still ends
}

TEST_F(SoundBlaster, AnUnacknowledgedInterruptRaisesNoNewEdge) {
  pc::SetVector(0x0F, [](pc::Regs&) {
    ++interrupts;
    pc::Out8(0x20, 0x20);  // the DSP is not acknowledged
  });
  Reset();
  // The second block ends while the line is still high from the first, so the controller sees no
  // edge and the count stays at 1.
  for (int i = 0; i < 2; ++i) {
    ProgramChannel(1, 9);
    Dsp({0x40, 0xD3, 0x14, 9, 0});
    pc::Advance(pc::kMillisecond);
  }
  EXPECT_EQ(interrupts, 1);
  // This read acknowledges the card and lowers the line, so the next block can interrupt again.
  pc::In8(kBase + 0x0E);
  ProgramChannel(1, 9);
  Dsp({0x14, 9, 0});
  pc::Advance(pc::kMillisecond);
  EXPECT_EQ(interrupts, 2);
}

TEST_F(SoundBlaster, ResetStopsABlockAndKeepsWhatPlayed) {
  Reset();
  ProgramChannel(1, 99);
  Dsp({0x40, 0xD3, 0x14, 99, 0});
  pc::Advance(20 * 45 * pc::kMicrosecond);
  Reset();
  pc::Advance(20 * pc::kMillisecond);
  EXPECT_EQ(interrupts, 0);
  ASSERT_EQ(host.blocks.size(), 1u);
  // Samples 0 to 20 fall due within 20 periods, and the port writes take a little time of their
  // own, hence a range rather than an exact count.
  EXPECT_GE(host.blocks[0].frames, 20u);
  EXPECT_LE(host.blocks[0].frames, 22u);
}

// Uses no fixture, since that would fit a card: with the default configuration the version is 0
// and the card's port reads FFh.
TEST(SoundBlasterAbsent, NoCardNoPorts) {
  pc::MachineConfig config;
  pc::PowerOn(config, nullptr);
  EXPECT_EQ(pc::SoundBlasterVersion(), 0);
  EXPECT_EQ(pc::In8(0x22E), 0xFF);
}

}  // namespace
