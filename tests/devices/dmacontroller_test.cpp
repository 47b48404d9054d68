// The DMA channel of the Sound Blaster path: page and offset arithmetic, programming and
// re-pointing as the controller sees them, and the terminal count across blocks.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "devices/config.h"
#include "devices/dmacontroller.h"
#include "devices/mixer.h"
#include "pc/i8237.h"
#include "pc/machine.h"
#include "pc/ports.h"

namespace {

using namespace devices;

class DmaChannelDriver : public ::testing::Test {
 protected:
  void SetUp() override {
    pc::MachineConfig config;
    pc::PowerOn(config, nullptr);
    deviceConfig = DeviceConfig{};
    halfOffset = 0;
  }
};

TEST_F(DmaChannelDriver, PageAndOffsetOfTheBuffer) {
  struct Case {
    pc::FarPtr buffer;
    std::uint16_t channel;
    std::uint8_t page;
    std::uint16_t offset;
  };
  const Case cases[] = {
      {{0x2A3F, 0}, 1, 0x02, 0xA3F0},  // physical 2A3F0h on a byte channel
      {{0x2A3F, 0}, 5, 0x02, 0x51F8},  // the same on a word channel: offset in words
      {{0x3FFF, 8}, 3, 0x03, 0xFFF8},
      {{0x3FFF, 8}, 6, 0x02, 0xFFFC},  // bit 16 belongs to the word offset
      {{0x1000, 0}, 7, 0x00, 0x8000},
  };
  for (const Case& c : cases) {
    SetDmaAddress(c.buffer, c.channel);
    EXPECT_EQ(dmaPage, c.page) << c.buffer.seg << " ch " << c.channel;
    EXPECT_EQ(dmaOffset, c.offset) << c.buffer.seg << " ch " << c.channel;
  }
}

// Programming, re-pointing and stopping, on byte and word channels at both ends.
struct ChannelCase {
  std::uint16_t channel;
  std::uint16_t count;
  std::uint16_t firstHalf, secondHalf;
};

class DmaChannelProgramming : public DmaChannelDriver, public ::testing::WithParamInterface<ChannelCase> {};

TEST_P(DmaChannelProgramming, ProgramRepointAndStop) {
  const ChannelCase c = GetParam();
  deviceConfig.dma = c.channel;
  SetDmaAddress({0x2A3F, 0}, c.channel);
  ProgramDma();
  pc::DmaChannelView ch = pc::DmaChannel(c.channel);
  EXPECT_FALSE(ch.masked);
  EXPECT_EQ(ch.mode, 0x48 | (c.channel & 3)) << c.channel;
  EXPECT_EQ(ch.page, 0x02);
  EXPECT_EQ(ch.address, c.firstHalf);
  EXPECT_EQ(ch.count, c.count);

  halfOffset = kHalfSamples;
  RepointDma();
  ch = pc::DmaChannel(c.channel);
  EXPECT_FALSE(ch.masked);
  EXPECT_EQ(ch.address, c.secondHalf) << c.channel;
  EXPECT_EQ(ch.count, c.count);  // the count is not written again
  EXPECT_EQ(ch.mode, 0x48 | (c.channel & 3));

  StopDma();
  EXPECT_TRUE(pc::DmaChannel(c.channel).masked) << c.channel;
}

INSTANTIATE_TEST_SUITE_P(Channels, DmaChannelProgramming,
                         ::testing::Values(ChannelCase{1, 1023, 0xA3F0, 0xA7F0}, ChannelCase{5, 2047, 0x51F8, 0x55F8},
                                           ChannelCase{0, 1023, 0xA3F0, 0xA7F0}, ChannelCase{7, 2047, 0x51F8, 0x55F8}),
                         [](const ::testing::TestParamInfo<ChannelCase>& param) {
                           return "Channel" + std::to_string(param.param.channel);
                         });

TEST_F(DmaChannelDriver, ARepointAfterAHalfWrittenPairStillLandsRight) {
  deviceConfig.dma = 1;
  SetDmaAddress({0x2A3F, 0}, 1);
  ProgramDma();
  pc::Out8(0x02, 0x99);  // a stray low byte leaves the flip-flop on the high byte
  halfOffset = kHalfSamples;
  RepointDma();
  EXPECT_EQ(pc::DmaChannel(1).address, 0xA7F0);
}

// The terminal count, on a byte and a word channel.
struct TerminalCase {
  std::uint16_t channel;
  std::vector<int> expected;  // blocks (from 1) after which the channel reached terminal count
};

class DmaTerminalCount : public DmaChannelDriver, public ::testing::WithParamInterface<TerminalCase> {};

TEST_P(DmaTerminalCount, FallsOnBlockEndsAndNeverStallsTheChain) {
  const TerminalCase& c = GetParam();
  deviceConfig.dma = c.channel;
  SetDmaAddress({0x2000, 0}, c.channel);
  ProgramDma();
  std::vector<int> terminal;
  std::vector<std::uint8_t> sink(2048);
  for (int block = 1; block <= 140; ++block) {
    // The card takes one half per block; the interrupt then points at the other half.
    ASSERT_EQ(pc::DmaRead(c.channel, sink.data(), kHalfSamples), kHalfSamples) << "block " << block;
    if (pc::DmaChannel(c.channel).masked) terminal.push_back(block);
    halfOffset = halfOffset == 0 ? kHalfSamples : 0;
    RepointDma();
  }
  EXPECT_EQ(terminal, c.expected) << "channel " << c.channel;
}

INSTANTIATE_TEST_SUITE_P(Channels, DmaTerminalCount,
                         ::testing::Values(TerminalCase{1, {1, 65, 129}}, TerminalCase{5, {2, 66, 130}}),
                         [](const ::testing::TestParamInfo<TerminalCase>& param) {
                           return "Channel" + std::to_string(param.param.channel);
                         });

TEST_F(DmaChannelDriver, AChannelOutsideTheTablesIsLeftAlone) {
  deviceConfig.dma = 8;
  ProgramDma();
  RepointDma();
  StopDma();
  for (int c = 0; c < 8; ++c) EXPECT_TRUE(pc::DmaChannel(c).masked) << c;
}

}  // namespace
