// The 8237 pair from its ports, as a driver programs it, and from the device side.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "pc/i8237.h"
#include "pc/machine.h"
#include "pc/memory.h"
#include "pc/ports.h"

namespace {

struct ChannelPorts {
  int channel;
  std::uint16_t address, count, page, mask, mode, flipFlop;
};

// A driver's view of the register layout.
ChannelPorts PortsOf(int c) {
  static const std::uint16_t page[8] = {0x87, 0x83, 0x81, 0x82, 0x8F, 0x8B, 0x89, 0x8A};
  if (c < 4) {
    return {c, static_cast<std::uint16_t>(c * 2), static_cast<std::uint16_t>(c * 2 + 1), page[c], 0x0A, 0x0B, 0x0C};
  }
  auto a = static_cast<std::uint16_t>(0xC0 + (c - 4) * 4);
  return {c, a, static_cast<std::uint16_t>(a + 2), page[c], 0xD4, 0xD6, 0xD8};
}

void Program(int c, std::uint8_t mode, std::uint8_t page, std::uint16_t address, std::uint16_t count) {
  ChannelPorts p = PortsOf(c);
  pc::Out8(p.mask, static_cast<std::uint8_t>((c & 3) | 4));
  pc::Out8(p.flipFlop, 0);
  pc::Out8(p.mode, static_cast<std::uint8_t>(mode | (c & 3)));
  pc::Out8(p.address, static_cast<std::uint8_t>(address));
  pc::Out8(p.address, static_cast<std::uint8_t>(address >> 8));
  pc::Out8(p.page, page);
  pc::Out8(p.count, static_cast<std::uint8_t>(count));
  pc::Out8(p.count, static_cast<std::uint8_t>(count >> 8));
  pc::Out8(p.mask, static_cast<std::uint8_t>(c & 3));
}

constexpr std::uint8_t kSingleRead = 0x48;
constexpr std::uint8_t kAutoInit = 0x10;

class Dma : public ::testing::Test {
 protected:
  void SetUp() override {
    pc::MachineConfig config;
    pc::PowerOn(config, nullptr);
  }
};

TEST_F(Dma, ChannelsStartMaskedAndMoveNothing) {
  std::uint8_t buffer[4];
  for (int c = 0; c < 8; ++c) {
    EXPECT_TRUE(pc::DmaChannel(c).masked) << c;
    EXPECT_EQ(pc::DmaRead(c, buffer, 4), 0u) << c;
  }
}

TEST_F(Dma, ByteAndWordChannelsReadFromTheirPages) {
  struct Case {
    int channel;
    std::uint8_t page;
    std::uint16_t address;
    std::uint32_t physical;
  };
  const Case cases[] = {
      {1, 0x02, 0xA3F0, 0x2A3F0},  // byte channel: page * 64 KB + address
      {3, 0x05, 0x0010, 0x50010},
      {5, 0x02, 0x51F8, 0x2A3F0},  // word channel: (page & FEh) * 64 KB + address * 2
      {6, 0x03, 0x0008, 0x20010},  // bit 0 of the page is not used on word channels
  };
  for (const Case& k : cases) {
    pc::ResetMemory();
    for (std::uint32_t i = 0; i < 8; ++i) pc::Poke8(k.physical + i, static_cast<std::uint8_t>(0x10 + i));
    Program(k.channel, kSingleRead, k.page, k.address, 99);
    std::uint8_t got[4] = {};
    ASSERT_EQ(pc::DmaRead(k.channel, got, 2), 2u) << k.channel;
    if (k.channel < 4) {
      EXPECT_EQ(got[0], 0x10);
      EXPECT_EQ(got[1], 0x11);
    } else {
      EXPECT_EQ(got[0], 0x10);
      EXPECT_EQ(got[1], 0x11);
      EXPECT_EQ(got[2], 0x12);
      EXPECT_EQ(got[3], 0x13);
    }
    EXPECT_EQ(pc::DmaChannel(k.channel).address, k.address + 2) << k.channel;
    EXPECT_EQ(pc::DmaChannel(k.channel).count, 97) << k.channel;
  }
}

TEST_F(Dma, TerminalCountMasksTheChannelAndShowsInStatus) {
  Program(1, kSingleRead, 0x03, 0x0000, 3);  // four transfers
  std::uint8_t got[8];
  EXPECT_EQ(pc::DmaRead(1, got, 8), 4u);  // the fifth finds the channel masked
  pc::DmaChannelView ch = pc::DmaChannel(1);
  EXPECT_TRUE(ch.masked);
  EXPECT_EQ(ch.count, 0xFFFF);
  std::uint8_t status = pc::In8(0x08);
  EXPECT_EQ(status & 0x02, 0x02);
  EXPECT_EQ(pc::In8(0x08) & 0x02, 0);  // reading clears it

  // Unmasking goes on from where the channel stopped, with the count running down from FFFFh.
  pc::Out8(0x0A, 1);
  EXPECT_EQ(pc::DmaRead(1, got, 2), 2u);
  EXPECT_EQ(pc::DmaChannel(1).count, 0xFFFD);
  EXPECT_EQ(pc::DmaChannel(1).address, 6);
}

TEST_F(Dma, AutoInitialisationReloadsAndStaysOpen) {
  Program(2, kSingleRead | kAutoInit, 0x01, 0x1000, 1);
  pc::Poke8(0x11000, 0xAA);
  pc::Poke8(0x11001, 0xBB);
  std::uint8_t got[5];
  EXPECT_EQ(pc::DmaRead(2, got, 5), 5u);
  EXPECT_EQ(got[0], 0xAA);
  EXPECT_EQ(got[1], 0xBB);
  EXPECT_EQ(got[2], 0xAA);
  EXPECT_EQ(got[4], 0xAA);
  EXPECT_FALSE(pc::DmaChannel(2).masked);
}

TEST_F(Dma, AddressWrapsInsideThePage) {
  pc::Poke8(0x3FFFF, 0x77);
  pc::Poke8(0x30000, 0x88);
  pc::Poke8(0x40000, 0x99);  // the next page: never reached
  Program(0, kSingleRead, 0x03, 0xFFFF, 9);
  std::uint8_t got[2];
  ASSERT_EQ(pc::DmaRead(0, got, 2), 2u);
  EXPECT_EQ(got[0], 0x77);
  EXPECT_EQ(got[1], 0x88);

  // Word channel: the 128 KB page wraps at its own end.
  pc::Poke16(0x3FFFE, 0x1234);
  pc::Poke16(0x20000, 0x5678);
  Program(7, kSingleRead, 0x02, 0xFFFF, 9);
  std::uint16_t words[2];
  ASSERT_EQ(pc::DmaRead(7, words, 2), 2u);
  EXPECT_EQ(words[0], 0x1234);
  EXPECT_EQ(words[1], 0x5678);
}

TEST_F(Dma, MemoryBeyondTheMachineReadsOpenBus) {
  Program(1, kSingleRead, 0x80, 0x0000, 9);  // 8 MB: nothing there
  std::uint8_t got[2] = {};
  ASSERT_EQ(pc::DmaRead(1, got, 2), 2u);
  EXPECT_EQ(got[0], 0xFF);
  EXPECT_EQ(got[1], 0xFF);
}

TEST_F(Dma, OnlyMemoryToDeviceTransfersFeedADevice) {
  Program(1, 0x44, 0x01, 0, 9);  // write transfer (device to memory)
  std::uint8_t got[2];
  EXPECT_EQ(pc::DmaRead(1, got, 2), 0u);
}

TEST_F(Dma, FlipFlopOrdersTheBytesAndReadsBackTheCurrentRegisters) {
  pc::Out8(0x0C, 0);
  pc::Out8(0x02, 0x34);
  pc::Out8(0x02, 0x12);
  pc::Out8(0x03, 0x10);
  // Without a clear the next write would be a high byte; the driver clears first.
  pc::Out8(0x0C, 0);
  pc::Out8(0x03, 0x00);
  pc::Out8(0x03, 0x01);
  EXPECT_EQ(pc::DmaChannel(1).address, 0x1234);
  EXPECT_EQ(pc::DmaChannel(1).count, 0x0100);
  pc::Out8(0x0C, 0);
  EXPECT_EQ(pc::In8(0x02), 0x34);
  EXPECT_EQ(pc::In8(0x02), 0x12);
}

TEST_F(Dma, MaskRegistersOfBothControllers) {
  pc::Out8(0x0A, 0x01);  // unmask 1
  pc::Out8(0xD4, 0x01);  // unmask 5
  EXPECT_FALSE(pc::DmaChannel(1).masked);
  EXPECT_FALSE(pc::DmaChannel(5).masked);
  pc::Out8(0xD4, 0x05);  // channel 5's own number masks it
  EXPECT_TRUE(pc::DmaChannel(5).masked);
  pc::Out8(0x0E, 0);  // clear all masks
  EXPECT_EQ(pc::In8(0x0F) & 0x0F, 0);
  pc::Out8(0x0F, 0x0F);
  EXPECT_TRUE(pc::DmaChannel(0).masked);
  EXPECT_TRUE(pc::DmaChannel(3).masked);
  pc::Out8(0xDC, 0);
  pc::Out8(0xDA, 0);  // master clear masks everything again
  EXPECT_TRUE(pc::DmaChannel(6).masked);
}

// What the device on a channel hears, as the channel is programmed and used: an Access
// before every look at its registers (its own, or those it shares), whether it can
// transfer after each write that changes that, and its terminal count.
class DmaEvents : public Dma {
 protected:
  void SetUp() override {
    Dma::SetUp();
    for (int c : {1, 2, 5}) pc::ListenToDmaChannel(c, Hear, &heard);
  }
  static void Hear(void* ctx, int channel, pc::DmaEvent event) {
    static const char* const kNames[] = {"access", "unmasked", "masked", "terminal count"};
    static_cast<std::vector<std::string>*>(ctx)->push_back(std::to_string(channel) + " " +
                                                           kNames[static_cast<int>(event)]);
  }
  // What was heard since the last call.
  std::vector<std::string> Heard() { return std::exchange(heard, {}); }
  std::vector<std::string> heard;
};

TEST_F(DmaEvents, EachChannelHearsWhatConcernsIt) {
  using Events = std::vector<std::string>;
  struct Case {
    const char* what;
    void (*act)();
    Events heard;
  };
  const Case cases[] = {
      {"programmed single-cycle", [] { Program(1, kSingleRead, 0x03, 0x0000, 1); },
       // mask, flip-flop (shared), mode, address twice, page, count twice, unmask
       {"1 access", "1 access", "2 access", "1 access", "1 access", "1 access", "1 access", "1 access", "1 access",
        "1 access", "1 unmasked"}},
      {"two transfers reach the terminal count",
       [] {
         std::uint8_t got[4];
         EXPECT_EQ(pc::DmaRead(1, got, 4), 2u);
       },
       {"1 terminal count", "1 masked"}},
      {"unmasked again", [] { pc::Out8(0x0A, 1); }, {"1 access", "1 unmasked"}},
      {"a mode for device-to-memory transfers", [] { pc::Out8(0x0B, 0x45); }, {"1 access", "1 masked"}},
      {"the mode back", [] { pc::Out8(0x0B, 0x49); }, {"1 access", "1 unmasked"}},
      {"the controller disabled",
       [] {
         pc::Out8(0x08, 0x04);
         pc::Out8(0x08, 0x00);
       },
       {"1 access", "2 access", "1 masked", "1 access", "2 access", "1 unmasked"}},
      {"the status read", [] { pc::In8(0x08); }, {"1 access", "2 access"}},
      {"channel 2's own registers and page", [] {
         pc::Out8(0x04, 0);
         pc::Out8(0x81, 0);
       },
       {"2 access", "2 access"}},
      {"the other controller's channel 5", [] { pc::Out8(0xD4, 0x01); }, {"5 access"}},
      {"a port of no channel", [] {
         pc::Out8(0x80, 0);
         pc::In8(0x300);
       },
       {}},
      {"master clear masks what could transfer", [] { pc::Out8(0x0D, 0); }, {"1 access", "2 access", "1 masked"}},
  };
  for (const Case& c : cases) {
    c.act();
    EXPECT_EQ(Heard(), c.heard) << c.what;
  }
}

// An auto-initialising channel reloads at its terminal count and stays open.
TEST_F(DmaEvents, AutoInitialisationIsATerminalCountWithoutMasking) {
  Program(2, kSingleRead | kAutoInit, 0x01, 0x1000, 1);
  Heard();
  std::uint8_t got[5];
  EXPECT_EQ(pc::DmaRead(2, got, 5), 5u);
  EXPECT_EQ(Heard(), (std::vector<std::string>{"2 terminal count", "2 terminal count"}));
}

}  // namespace
