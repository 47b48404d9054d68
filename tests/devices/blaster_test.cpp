// The Sound Blaster driver against the emulated card: reset timing, start and stop with
// the three command sets, the block chain from the card's interrupt, and what reaches
// the machine's audio output.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "devices/blaster.h"
#include "devices/config.h"
#include "devices/mixer.h"
#include "pc/audio.h"
#include "pc/bios.h"
#include "pc/cpu.h"
#include "pc/emm386.h"
#include "pc/heap.h"
#include "pc/i8237.h"
#include "pc/machine.h"
#include "pc/memory.h"
#include "pc/pic.h"
#include "pc/ports.h"
#include "pc/time.h"
#include "sb_fixture.h"

namespace {

using namespace devices;

struct Block {
  pc::Nanos start;
  std::uint32_t rate;
  pc::SampleFormat format;
  std::size_t frames;
  std::vector<std::uint8_t> bytes;
};

struct Recorder : pc::Host {
  std::vector<Block> blocks;
  void OnAudio(const pc::AudioBlock& b) override {
    auto* p = static_cast<const std::uint8_t*>(b.data);
    blocks.push_back({b.start, b.rate, b.format, b.frames,
                      std::vector<std::uint8_t>(p, p + b.frames * pc::BytesPerFrame(b.format))});
  }
};

struct Setting {
  const char* blaster;  // the card in the machine
  std::int16_t id;
  std::uint16_t irq, dma, maxRate, slotBytes;
};

class Blaster : public ::testing::Test {
 protected:
  void PowerOn(const Setting& s) {
    dir = sbtest::FreshDirectory("blaster");
    pc::MachineConfig config;
    config.directory = dir.string();
    config.emsPages = 64;
    config.blaster = pc::BlasterCardFromEnv(s.blaster);
    recorder.blocks.clear();
    pc::PowerOn(config, &recorder);
    ResetMixer();
    deviceConfig = DeviceConfig{};
    deviceConfig.deviceId = s.id;
    deviceConfig.outputKind = OutputMixer;
    deviceConfig.port = 0x220;
    deviceConfig.irq = s.irq;
    deviceConfig.dma = s.dma;
    deviceConfig.maxMixRate = s.maxRate;
    dmaSlotBytes = s.slotBytes;
    hooks::sampleCursor = 16;
    sbtest::QuietEngine();
    // The line is opened, and its vector taken, as the player's initialisation does.
    vector = static_cast<std::uint8_t>(s.irq > 7 ? s.irq + 0x68 : s.irq + 8);
    if (s.irq > 7) {
      pc::Out8(0xA1, static_cast<std::uint8_t>(pc::In8(0xA1) & ~(1u << (s.irq - 8))));
      pc::Out8(0x21, static_cast<std::uint8_t>(pc::In8(0x21) & ~0x04u));
    } else {
      pc::Out8(0x21, static_cast<std::uint8_t>(pc::In8(0x21) & ~(1u << s.irq)));
    }
  }
  void TearDown() override { sbtest::fs::remove_all(dir); }

  // Runs the machine until `count` audio blocks have been played.
  void PlayBlocks(std::size_t count) {
    const pc::Nanos limit = pc::Now() + 10 * pc::kSecond;
    while (recorder.blocks.size() < count && pc::Now() < limit) pc::Advance(pc::kMillisecond);
    ASSERT_GE(recorder.blocks.size(), count);
  }

  sbtest::fs::path dir;
  Recorder recorder;
  std::uint8_t vector = 0;
};

const Setting kSb{"A220 I7 D1 T1", DevSb, 7, 1, 22222, 2};
const Setting kSbPro{"A220 I5 D1 T3", DevSbHighSpeed, 5, 1, 45454, 2};
const Setting kSb16{"A220 I7 D1 H5 T6", DevSb16, 7, 5, 45454, 4};

TEST_F(Blaster, DspResetHoldsTheLineForATickAndRestsAnother) {
  PowerOn(kSb);
  struct Case {
    const char* what;
    std::uint32_t ticks;  // the BIOS count when the reset begins
  };
  for (Case c : {Case{"an ordinary moment", 1000}, Case{"the last tick before midnight", pc::kTicksPerDay - 1},
                 Case{"two ticks before midnight", pc::kTicksPerDay - 2}}) {
    pc::Poke32(pc::kBiosTickCount, c.ticks);
    const pc::Nanos start = pc::Now();
    DspReset();
    const pc::Nanos took = pc::Now() - start;
    EXPECT_GT(took, 55 * pc::kMillisecond) << c.what;
    EXPECT_LE(took, 2 * 55 * pc::kMillisecond + pc::kMillisecond) << c.what;
    EXPECT_EQ(pc::In8(0x22A), 0xAA) << c.what;
  }
}

TEST_F(Blaster, DspWriteWaitsForTheBusyBitAndWritesAnyway) {
  PowerOn(kSbPro);
  pc::In8(0x22A);
  // A high-speed block whose channel stays masked keeps the DSP busy for good.
  pc::Out8(0x22C, 0x48);
  pc::Out8(0x22C, 0xFF);
  pc::Out8(0x22C, 0x03);
  pc::Out8(0x22C, 0x91);
  const pc::Nanos start = pc::Now();
  DspWrite(0xE1);
  EXPECT_GE(pc::Now() - start, 59999 * pc::kPortAccessCost);
  EXPECT_LT(pc::Now() - start, 61 * pc::kMillisecond);
  // Once the DSP is free again a byte goes through at once.
  pc::Out8(0x226, 1);
  pc::Out8(0x226, 0);
  pc::In8(0x22A);
  const pc::Nanos quick = pc::Now();
  DspWrite(0xE1);
  EXPECT_LE(pc::Now() - quick, 3 * pc::kPortAccessCost);
  EXPECT_EQ(pc::In8(0x22A), 3);
}

TEST_F(Blaster, StartSetsTheRateFromTheTimeConstant) {
  struct Case {
    const char* what;
    Setting setting;
    std::uint16_t requested;
    std::uint16_t rate;
  };
  const Case cases[] = {
      {"22222 on a plain card", kSb, 22222, 22222},
      {"22222 on the Pro", kSbPro, 22222, 22222},
      {"22222 on the SB16", kSb16, 22222, 22222},
      {"45454 on the Pro", kSbPro, 45454, 45454},
      {"45454 on a plain card is lowered first", kSb, 45454, 22222},
      {"a rate between constants becomes the constant's", kSb16, 30000, 30303},
  };
  for (const Case& c : cases) {
    PowerOn(c.setting);
    deviceConfig.mixRate = c.requested;
    StartBlaster(vector);
    EXPECT_EQ(deviceConfig.mixRate, c.rate) << c.what;
    PlayBlocks(1);
    EXPECT_EQ(recorder.blocks[0].rate, c.rate) << c.what;
    EXPECT_EQ(recorder.blocks[0].frames, kHalfSamples) << c.what;
    StopBlaster();
  }
}

TEST_F(Blaster, FirstBlocksAreSilentAndTheFilledHalfFollows) {
  for (const Setting& s : {kSb, kSbPro, kSb16}) {
    PowerOn(s);
    StartBlaster(vector);
    // A voice that plays from the start: a steady positive level.
    sbtest::StoreSample(dir, 1, std::vector<std::uint8_t>(60000, 0x40), 0);
    sbtest::StartVoice(0, 1, 1712, 64);
    PlayBlocks(3);
    // The first interrupt restarts the card on half 0 again and only then fills half 1,
    // so the first two blocks play the silent half 0 and the first mixed half comes third.
    const Block& first = recorder.blocks[1];
    const Block& second = recorder.blocks[2];
    if (s.id == DevSb16) {
      ASSERT_EQ(first.format, pc::SampleFormat::S16Mono);
      std::int16_t a, b;
      std::memcpy(&a, first.bytes.data() + 100, 2);
      std::memcpy(&b, second.bytes.data() + 100, 2);
      EXPECT_EQ(a, 0x0080);  // the 80h fill, read as unsigned 8080h
      EXPECT_EQ(b, 32 * 0x40);
    } else {
      ASSERT_EQ(first.format, pc::SampleFormat::U8Mono);
      EXPECT_EQ(first.bytes[100], 0x80) << s.blaster;
      EXPECT_EQ(second.bytes[100], 128 + 32 * 0x40 / 128) << s.blaster;
    }
    StopBlaster();
  }
}

// The handler the card interrupts: the driver's, then the half it has just filled is
// overwritten with a count that runs on from half to half, so that every sample the
// driver hands the DMA channel is known.
std::uint16_t counted = 0;
void CountingInterrupt(pc::Regs& regs) {
  BlasterInterrupt(regs);
  const bool words = deviceConfig.deviceId == DevSb16;
  for (std::uint16_t i = 0; i < kHalfSamples; ++i, ++counted) {
    if (words) {
      std::memcpy(DmaBuffer + 2 * (halfOffset + i), &counted, 2);
    } else {
      DmaBuffer[halfOffset + i] = static_cast<std::uint8_t>(counted);
    }
  }
}

// Every sample the driver sends by DMA plays once and in order, block after block and
// across the channel's terminal counts (at 64 and 128 blocks), on each command set: the
// card, restarted by the handler at once, goes on without a pause.
TEST_F(Blaster, EverySampleSentPlaysOnceAndInOrderAcrossBlocks) {
  for (const Setting& s : {kSb, kSbPro, kSb16}) {
    SCOPED_TRACE(s.blaster);
    PowerOn(s);
    StartBlaster(vector);
    counted = 0;
    pc::SetVector(vector, CountingInterrupt);
    PlayBlocks(200);
    StopBlaster();
    const bool words = s.id == DevSb16;
    const pc::Nanos period = 45 * pc::kMicrosecond;
    std::vector<std::uint16_t> played;
    for (std::size_t b = 0; b < recorder.blocks.size(); ++b) {
      const Block& block = recorder.blocks[b];
      if (b > 0) {
        const Block& before = recorder.blocks[b - 1];
        ASSERT_EQ(block.start, before.start + static_cast<pc::Nanos>(before.frames) * period) << "block " << b;
      }
      for (std::size_t i = 0; i < block.frames; ++i) {
        std::uint16_t v = block.bytes[i];
        if (words) std::memcpy(&v, block.bytes.data() + 2 * i, 2);
        played.push_back(v);
      }
    }
    // Two blocks of the silent half 0, then the counted halves. The card hands on its
    // 16-bit unsigned samples as signed ones.
    ASSERT_GT(played.size(), 199u * kHalfSamples);
    const std::uint16_t silence = words ? 0x8080 ^ 0x8000 : 0x80;
    for (std::size_t i = 0; i < 2 * kHalfSamples; ++i) ASSERT_EQ(played[i], silence) << i;
    for (std::size_t i = 2 * kHalfSamples; i < played.size(); ++i) {
      const auto n = static_cast<std::uint16_t>(i - 2 * kHalfSamples);
      ASSERT_EQ(played[i], words ? n ^ 0x8000 : n & 0xFF) << "sample " << i;
    }
  }
}

// The driver knows where each block starts: the card's time of the samples it mixes.
TEST_F(Blaster, TheDriverKnowsWhenEachBlockStarts) {
  for (const Setting& s : {kSb, kSbPro, kSb16}) {
    PowerOn(s);
    StartBlaster(vector);
    PlayBlocks(20);
    // blockStartedAt is the block playing now, the one after the last block heard.
    EXPECT_EQ(blockStartedAt, recorder.blocks.back().start + kHalfSamples * 45 * pc::kMicrosecond) << s.blaster;
    StopBlaster();
  }
}

TEST_F(Blaster, NormalSpeedCommandsForIdFour) {
  // Id 4 runs with 14h: the DSP never reports busy during a block, unlike 91h for id 3.
  for (std::int16_t id : {DevSb4, DevSbHighSpeed}) {
    Setting s = kSbPro;
    s.id = id;
    PowerOn(s);
    StartBlaster(vector);
    pc::Advance(10 * pc::kMillisecond);
    EXPECT_EQ((pc::In8(0x22C) & 0x80) != 0, id == DevSbHighSpeed) << id;
    PlayBlocks(2);
    StopBlaster();
  }
}

TEST_F(Blaster, ASlaveLineEndsBothControllersInterrupts) {
  PowerOn({"A220 I10 D1 T1", DevSb, 10, 1, 22222, 2});
  StartBlaster(vector);
  EXPECT_EQ(pc::GetVector(0x72), &BlasterInterrupt);
  PlayBlocks(6);
  pc::Advance(pc::kMillisecond);
  EXPECT_EQ(pc::PicInService(false), 0);
  EXPECT_EQ(pc::PicInService(true), 0);
  StopBlaster();
}

TEST_F(Blaster, StopHaltsTheCardAndReleasesTheMixer) {
  for (const Setting& s : {kSb, kSbPro, kSb16}) {
    PowerOn(s);
    const std::uint32_t heap = pc::MemAvail();
    StartBlaster(vector);
    const std::uint16_t handle = emsHandle;
    PlayBlocks(3);
    StopBlaster();
    const std::size_t played = recorder.blocks.size();
    pc::Advance(500 * pc::kMillisecond);
    EXPECT_EQ(recorder.blocks.size(), played) << s.blaster;
    EXPECT_TRUE(pc::DmaChannel(s.dma).masked) << s.blaster;
    EXPECT_EQ(pc::MemAvail(), heap) << s.blaster;
    EXPECT_EQ(pc::EmsHandlePages(handle), -1) << s.blaster;
    EXPECT_EQ(pc::In8(0x22E) & 0x80, 0x80);  // the reset's AAh waits, unread
  }
}

}  // namespace
