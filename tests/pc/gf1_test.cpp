// The GF1 card from its ports, as a driver sees it, and the audio it plays.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "pc/cpu.h"
#include "pc/gf1.h"
#include "pc/machine.h"
#include "pc/ports.h"
#include "pc/time.h"

namespace {

constexpr std::uint16_t kBase = 0x240;

// A frame in 16-bit units (the card hands out floats with 1.0 = 32768, unclipped).
struct Frame {
  pc::Nanos time;
  double left;
  double right;
};

class AudioHost : public pc::Host {
 public:
  std::vector<pc::AudioBlock> blocks;  // data pointers not kept
  std::vector<Frame> frames;
  void OnAudio(const pc::AudioBlock& block) override {
    blocks.push_back(block);
    blocks.back().data = nullptr;
    const auto* s = static_cast<const float*>(block.data);
    for (std::size_t i = 0; i < block.frames; ++i) {
      const pc::Nanos t = block.start + static_cast<pc::Nanos>(static_cast<double>(i) * 1e9 / block.rate);
      frames.push_back({t, s[2 * i] * 32768.0, s[2 * i + 1] * 32768.0});
    }
  }
  // The last frame at or before `when`.
  Frame At(pc::Nanos when) const {
    Frame f{0, 0, 0};
    for (const Frame& x : frames) {
      if (x.time <= when) f = x;
    }
    return f;
  }
};

int lineRaised = 0;
void CountIrq(pc::Regs&) {
  ++lineRaised;
  pc::Out8(0xA0, 0x20);
  pc::Out8(0x20, 0x20);
}

class Gf1 : public ::testing::Test {
 protected:
  void SetUp() override {
    pc::MachineConfig cfg;
    cfg.ultrasound.present = true;
    cfg.ultrasound.port = kBase;
    cfg.ultrasound.irq = 11;
    pc::PowerOn(cfg, &host);
    lineRaised = 0;
    Write8(0x4C, 0);
    Write8(0x4C, 0x07);  // run, output on, interrupts on
    pc::Out8(kBase, 0x08);  // line output on
    for (int v = 0; v < 32; ++v) {
      Voice(v);
      Write8(0x00, 0x03);
      Write8(0x0D, 0x03);
      Write16(0x09, 0);
    }
  }

  void Voice(int v) { pc::Out8(kBase + 0x102, static_cast<std::uint8_t>(v)); }
  void Write8(std::uint8_t reg, std::uint8_t value) {
    pc::Out8(kBase + 0x103, reg);
    pc::Out8(kBase + 0x105, value);
  }
  void Write16(std::uint8_t reg, std::uint16_t value) {
    pc::Out8(kBase + 0x103, reg);
    pc::Out16(kBase + 0x104, value);
  }
  std::uint8_t Read8(std::uint8_t reg) {
    pc::Out8(kBase + 0x103, reg);
    return pc::In8(kBase + 0x105);
  }
  std::uint16_t Read16(std::uint8_t reg) {
    pc::Out8(kBase + 0x103, reg);
    return pc::In16(kBase + 0x104);
  }
  void Poke(std::uint32_t a, std::uint8_t value) {
    Write16(0x43, static_cast<std::uint16_t>(a));
    Write8(0x44, static_cast<std::uint8_t>(a >> 16));
    pc::Out8(kBase + 0x107, value);
  }
  std::uint8_t Peek(std::uint32_t a) {
    Write16(0x43, static_cast<std::uint16_t>(a));
    Write8(0x44, static_cast<std::uint8_t>(a >> 16));
    return pc::In8(kBase + 0x107);
  }
  // An address (with a 9-bit fraction) into a high/low register pair.
  void Address(std::uint8_t highReg, std::uint32_t a, std::uint16_t fraction = 0) {
    Write16(highReg, static_cast<std::uint16_t>((a >> 7) & 0x1FFF));
    Write16(static_cast<std::uint8_t>(highReg + 1), static_cast<std::uint16_t>(((a & 0x7F) << 9) | fraction));
  }
  // The current position in 1/512 samples.
  std::uint32_t Position() {
    return (static_cast<std::uint32_t>(Read16(0x8A) & 0x1FFF) << 16) | Read16(0x8B);
  }
  // Voice 0 set up (stopped) at a position with a volume and pan.
  void SetUpVoice(std::uint32_t pos, std::uint32_t start, std::uint32_t end, std::uint16_t fc,
             std::uint16_t volume, std::uint8_t pan, std::uint16_t fraction = 0) {
    Voice(0);
    Write8(0x00, 0x03);
    Write16(0x01, fc);
    Address(0x0A, pos, fraction);
    Address(0x02, start);
    Address(0x04, end);
    Write16(0x09, volume);
    Write8(0x0C, pan);
  }

  AudioHost host;
};

TEST_F(Gf1, DramIsOneMegabyteAndAddressesWrap) {
  Poke(0x00005, 0x11);
  Poke(0xFFFFF, 0x22);
  EXPECT_EQ(Peek(0x00005), 0x11);
  EXPECT_EQ(Peek(0x100005), 0x11);  // address bit 20 is not decoded
  EXPECT_EQ(Peek(0x1FFFFF), 0x22);
  Poke(0x10000, 0x33);  // a 64 KB step needs the high register
  EXPECT_EQ(Peek(0x10000), 0x33);
  EXPECT_EQ(Peek(0x00000), 0x00);
}

TEST_F(Gf1, RegistersReadBackThroughTheirReadForms) {
  Voice(3);
  Write16(0x01, 0x1234);
  Address(0x02, 0x12345);
  Address(0x04, 0xABCDE);
  Write8(0x06, 0x5F);
  Write8(0x07, 0x10);
  Write8(0x08, 0xF0);
  Write16(0x09, 0xF122);
  Write8(0x0C, 9);
  EXPECT_EQ(Read16(0x81), 0x1234);
  EXPECT_EQ(Read16(0x82), (0x12345 >> 7) & 0x1FFF);
  EXPECT_EQ(Read16(0x83), (0x12345 & 0x7F) << 9);
  EXPECT_EQ(Read16(0x84), (0xABCDE >> 7) & 0x1FFF);
  EXPECT_EQ(Read8(0x86), 0x5F);
  EXPECT_EQ(Read8(0x87), 0x10);
  EXPECT_EQ(Read8(0x88), 0xF0);
  EXPECT_EQ(Read16(0x89), 0xF120);  // 12 bits of volume
  EXPECT_EQ(Read8(0x8C), 9);
  // A 16-bit register takes the latched low byte when the high byte arrives.
  pc::Out8(kBase + 0x103, 0x01);
  pc::Out8(kBase + 0x104, 0x78);
  EXPECT_EQ(Read16(0x81), 0x1234);
  pc::Out8(kBase + 0x103, 0x01);
  pc::Out8(kBase + 0x104, 0x78);
  pc::Out8(kBase + 0x105, 0x56);
  EXPECT_EQ(Read16(0x81), 0x5678);
  Voice(4);
  EXPECT_NE(Read16(0x81), 0x1234);  // registers belong to the selected voice
  Write8(0x0E, 0xC0 + 31);
  EXPECT_EQ(Read8(0x8E), 0xC0 + 31);
  EXPECT_EQ(pc::UltraSoundActiveVoices(), 32);
}

TEST_F(Gf1, OneShotVoiceStopsAtItsEndAndLoopsStayInside) {
  struct Case {
    std::uint8_t mode;
    bool stops;
  };
  for (Case c : {Case{0x00, true}, Case{0x08, false}, Case{0x18, false}}) {
    SetUpVoice(100, 100, 110, 1024, 0, 0);
    Write8(0x00, c.mode);
    for (int i = 0; i < 50; ++i) {
      pc::Advance(5 * pc::kMicrosecond);
      const std::uint32_t p = Position() >> 9;
      EXPECT_GE(p, 100u) << int(c.mode);
      EXPECT_LE(p, 110u) << int(c.mode);
    }
    const std::uint8_t control = Read8(0x80);
    EXPECT_EQ((control & 1) != 0, c.stops) << int(c.mode);
    if (c.stops) {
      EXPECT_EQ(Position(), 110u << 9);
    }
  }
}

TEST_F(Gf1, FrequencyControlMovesFcOver1024SamplesPerFrameAtTheVoiceCountRate) {
  struct Case {
    std::uint8_t voicesCode;
    double rate;
  };
  for (Case c : {Case{0xC0 + 13, 44100.0}, Case{0xC0 + 31, 19293.75}}) {
    Write8(0x0E, c.voicesCode);
    EXPECT_NEAR(pc::UltraSoundOutputRate(), c.rate, 0.01);
    SetUpVoice(0, 0, 0xF0000, 512, 0, 0);  // half a sample a frame
    Write8(0x00, 0x00);
    const pc::Nanos t0 = pc::Now();
    pc::Advance(100 * pc::kMillisecond);
    const double elapsed = static_cast<double>(pc::Now() - t0) / 1e9;
    const double samples = Position() / 512.0;
    EXPECT_NEAR(samples, c.rate * elapsed / 2.0, 2.0);
  }
  pc::FlushUltraSound();
  ASSERT_FALSE(host.blocks.empty());
  EXPECT_EQ(host.blocks.back().rate, 19294u);
  EXPECT_EQ(host.blocks.front().rate, 44100u);
  // Exactly: one frame per active voice's slot of 1.619695497 us.
  EXPECT_EQ(pc::ExactRate(host.blocks.back()), 1e15 / (32 * 1'619'695'497.0));
  EXPECT_EQ(pc::ExactRate(host.blocks.front()), 1e15 / (14 * 1'619'695'497.0));
}

TEST_F(Gf1, AudioBlocksFollowEachOtherInTime) {
  pc::Advance(50 * pc::kMillisecond);
  Write8(0x0E, 0xC0 + 20);
  pc::Advance(50 * pc::kMillisecond);
  pc::FlushUltraSound();
  ASSERT_GT(host.blocks.size(), 4u);
  for (std::size_t i = 1; i < host.blocks.size(); ++i) {
    const pc::AudioBlock& a = host.blocks[i - 1];
    const double end = static_cast<double>(a.start) + static_cast<double>(a.frames) * 1e9 / a.rate;
    EXPECT_NEAR(static_cast<double>(host.blocks[i].start), end, 60.0) << i;
    EXPECT_EQ(host.blocks[i].format, pc::SampleFormat::F32Stereo);
  }
}

TEST_F(Gf1, EightBitSamplesAreInterpolatedLinearly) {
  Poke(1000, 0);
  for (std::uint32_t a = 1001; a < 1010; ++a) Poke(a, 100);
  // A held voice sounds its interpolated position; 0xF000 is half of full scale.
  for (std::uint16_t quarter = 0; quarter < 4; ++quarter) {
    SetUpVoice(1000, 1000, 1010, 0, 0xF000, 0, static_cast<std::uint16_t>(quarter * 128));
    pc::Advance(pc::kMillisecond);
    pc::FlushUltraSound();
    EXPECT_EQ(host.At(pc::Now()).left, 12800 * quarter / 4) << quarter;
  }
  // Moving a quarter sample per frame gives the same ramp frame by frame.
  host.frames.clear();
  SetUpVoice(1000, 1000, 1010, 256, 0xF000, 0);
  pc::FlushUltraSound();
  host.frames.clear();
  Write8(0x00, 0x00);
  pc::Advance(pc::kMillisecond);
  pc::FlushUltraSound();
  std::vector<double> seen;
  for (const Frame& f : host.frames) {
    if (f.left != 0 && seen.size() < 5) seen.push_back(f.left);
  }
  EXPECT_EQ(seen, (std::vector<double>{3200, 6400, 9600, 12800, 12800}));
}

// 16-bit data (voice control bit 2): the voice's addresses count words, bits 19-18 naming
// the 256 KB bank and bits 16-0 the word in it; the next point of the last word in a bank
// is the bank's first.
TEST_F(Gf1, SixteenBitSamplesPlayTheirWordsInsideTheirBank) {
  auto pokeWord = [&](std::uint32_t byte, std::int16_t value) {
    Poke(byte, static_cast<std::uint8_t>(value));
    Poke(byte + 1, static_cast<std::uint8_t>(static_cast<std::uint16_t>(value) >> 8));
  };
  const std::uint32_t bank = 0x40000;  // the second bank: words from byte 40000h
  for (std::int16_t k = 0; k < 8; ++k) pokeWord(bank + 2u * static_cast<std::uint32_t>(k), static_cast<std::int16_t>(k * 1000));
  pokeWord(bank + 2 * 0x1FFFF, -4000);  // the bank's last word
  struct Held {
    std::uint32_t point;     // the voice's address: bank bits and word
    std::uint16_t fraction;  // of 512
    double level;            // at half scale (0xF000)
  };
  for (const Held& h : {Held{bank | 3, 128, 1625}, Held{bank | 7, 0, 3500}, Held{bank | 0x1FFFF, 256, -1000}}) {
    SetUpVoice(h.point, bank, bank | 0x1FFFF, 0, 0xF000, 0, h.fraction);
    Write8(0x00, 0x07);  // stopped, 16-bit
    pc::Advance(pc::kMillisecond);
    pc::FlushUltraSound();
    EXPECT_EQ(host.At(pc::Now()).left, h.level) << std::hex << h.point;
  }
  // Moving a word per frame.
  SetUpVoice(bank, bank, bank | 8, 1024, 0xF000, 0);
  Write8(0x00, 0x07);
  pc::FlushUltraSound();
  host.frames.clear();
  Write8(0x00, 0x04);  // running, 16-bit, one-shot
  pc::Advance(pc::kMillisecond);
  pc::FlushUltraSound();
  std::vector<double> seen;
  for (std::size_t i = 0; i < host.frames.size() && seen.size() < 4; ++i) {
    if (host.frames[i].left != 0 || !seen.empty()) seen.push_back(host.frames[i].left);
  }
  EXPECT_EQ(seen, (std::vector<double>{500, 1000, 1500, 2000}));
  // Moving a quarter word per frame over the bank's last word: its next point is the bank's
  // first (now 2000; the next bank's first is 0), also where frames go four at a time.
  for (std::uint32_t k = 0; k < 3; ++k) pokeWord(bank + 2 * (0x1FFFC + k), static_cast<std::int16_t>(4000 * (k + 1)));
  pokeWord(bank, 2000);
  SetUpVoice(bank | 0x1FFFC, bank, bank | 0x20004, 256, 0xF000, 0);
  Write8(0x00, 0x07);
  pc::FlushUltraSound();
  host.frames.clear();
  Write8(0x00, 0x04);
  pc::Advance(pc::kMillisecond);
  pc::FlushUltraSound();
  seen.clear();
  for (std::size_t i = 0; i < host.frames.size() && seen.size() < 16; ++i) {
    if (host.frames[i].left != 0 || !seen.empty()) seen.push_back(host.frames[i].left);
  }
  EXPECT_EQ(seen, (std::vector<double>{2000, 2500, 3000, 3500, 4000, 4500, 5000, 5500, 6000, 4000, 2000, 0, -2000, -1250,
                                       -500, 250}));
}

// A ping-pong loop (control bits 3 and 4) turns at its end and at its start.
TEST_F(Gf1, BidirectionalLoopsTurnAtBothEnds) {
  SetUpVoice(100, 100, 110, 1024, 0, 0);
  Write8(0x00, 0x18);
  std::uint32_t lowest = 1 << 30, highest = 0;
  bool wentBack = false;
  for (int i = 0; i < 60; ++i) {
    pc::Advance(23 * pc::kMicrosecond);  // about a frame
    const std::uint32_t p = Position() >> 9;
    lowest = std::min(lowest, p);
    highest = std::max(highest, p);
    wentBack = wentBack || (Read8(0x80) & 0x40) != 0;
  }
  EXPECT_EQ(lowest, 100u);
  EXPECT_GE(highest, 109u);
  EXPECT_LE(highest, 110u);
  EXPECT_TRUE(wentBack);
}

// The 12-bit volume (register bits 15..4) gives 2^exponent x (256 + mantissa) / 2^24 of
// full scale, an 8-bit sample being the high byte of a 16-bit one (127 -> 32512).
TEST_F(Gf1, VolumeFollowsTheLogarithmicCurveAtEachRegisterValue) {
  for (std::uint32_t a = 3000; a < 3004; ++a) Poke(a, 127);
  struct Case {
    std::uint16_t reg;
    double level;
  };
  const Case cases[] = {
      {0x0000, 0.0},     {0x0010, 0.498032},  {0x4000, 7.9375},  {0x8800, 190.5},   {0xC000, 2032.0},
      {0xE000, 8128.0},  {0xF000, 16256.0}, {0xF122, 17399.0}, {0xF12F, 17399.0}, {0xF800, 24384.0},
      {0xFFF0, 32448.5},
  };
  for (const Case& c : cases) {
    SetUpVoice(3001, 3000, 3003, 0, c.reg, 0);
    pc::Advance(pc::kMillisecond);
    pc::FlushUltraSound();
    EXPECT_NEAR(host.At(pc::Now()).left, c.level, c.level * 1e-5 + 1e-6) << std::hex << c.reg;
  }
}

// Voices add up past full scale; the card hands the sum on unclipped.
TEST_F(Gf1, TheSumOfTheVoicesIsNotClipped) {
  for (std::uint32_t a = 4000; a < 4004; ++a) Poke(a, 0x80);  // -128: -32768 at full volume
  for (int v = 0; v < 3; ++v) {
    Voice(v);
    Write8(0x00, 0x03);
    Write16(0x01, 0);
    Address(0x0A, 4001);
    Address(0x02, 4000);
    Address(0x04, 4003);
    Write16(0x09, 0xFFF0);
    Write8(0x0C, 0);
  }
  pc::Advance(pc::kMillisecond);
  pc::FlushUltraSound();
  EXPECT_NEAR(host.At(pc::Now()).left, 3 * -32768.0 * 511 / 512, 0.5);
}

TEST_F(Gf1, VolumeIsLogarithmicAndPanSplitsByConstantPower) {
  for (std::uint32_t a = 2000; a < 2004; ++a) Poke(a, 100);
  struct Case {
    std::uint16_t volume;
    std::uint8_t pan;
    int left;
    int right;
  };
  const Case cases[] = {
      {0xF000, 0, 12800, 0},
      {0xE000, 0, 6400, 0},     // one exponent step: 6 dB
      {0xF800, 0, 19200, 0},    // mantissa 80h: 1.5 times
      {0x0000, 0, 0, 0},        // volume 0 is silent
      {0xF000, 15, 0, 12800},
      {0xF000, 7, 9512, 8565},  // cos/sin of 7/15 of a quarter turn
  };
  for (const Case& c : cases) {
    SetUpVoice(2001, 2000, 2003, 0, c.volume, c.pan);
    pc::Advance(pc::kMillisecond);
    pc::FlushUltraSound();
    const Frame f = host.At(pc::Now());
    EXPECT_NEAR(f.left, c.left, 1) << std::hex << c.volume << " pan " << int(c.pan);
    EXPECT_NEAR(f.right, c.right, 1) << std::hex << c.volume << " pan " << int(c.pan);
  }
}

TEST_F(Gf1, RampsStepByTheirRateAndStopAtTheirBound) {
  struct Case {
    std::uint8_t rate;
    std::uint8_t direction;
    std::uint16_t from;
    std::uint8_t low;
    std::uint8_t high;
    std::uint16_t end;
  };
  const Case cases[] = {
      {0x3F, 0x00, 0x4000, 0x40, 0xF0, 0xF000},  // up, every frame
      {0x3F, 0x40, 0xF000, 0x40, 0xF0, 0x4000},  // down
      {0x7F, 0x00, 0x4000, 0x40, 0xF0, 0xF000},  // up, every 8 frames
  };
  for (const Case& c : cases) {
    SetUpVoice(0, 0, 1, 0, c.from, 7);
    Write8(0x06, c.rate);
    Write8(0x07, c.low);
    Write8(0x08, c.high);
    Write8(0x0D, c.direction);
    const pc::Nanos t0 = pc::Now();
    const int every = (c.rate >> 6) == 1 ? 8 : 1;
    const int frames = (0xF00 - 0x400 + 62) / 63 * every;  // steps of 63 to the bound
    // Halfway the ramp is still running and between its bounds.
    pc::AdvanceTo(t0 + static_cast<pc::Nanos>(frames / 2 * 22675.7));
    EXPECT_EQ(Read8(0x8D) & 1, 0);
    const std::uint16_t mid = Read16(0x89);
    EXPECT_GT(mid, 0x4000);
    EXPECT_LT(mid, 0xF000);
    pc::AdvanceTo(t0 + static_cast<pc::Nanos>((frames + 3) * 22675.7));
    EXPECT_EQ(Read8(0x8D) & 3, 1);  // stopped by itself
    EXPECT_EQ(Read16(0x89), c.end);
  }
  // A stop request reads as stopped and requested.
  Write8(0x0D, 0x02);
  EXPECT_EQ(Read8(0x8D) & 3, 3);
}

// A moving voice under a ramp that steps at every frame: each frame sounds the volume of
// its step, up to the bound, and the bound's volume after it.
TEST_F(Gf1, RampAtEveryFrameSetsEachFramesVolumeWhileTheVoiceMoves) {
  for (std::uint32_t a = 2000; a < 2101; ++a) Poke(a, 64);
  const auto amplitude = [](int v) { return std::ldexp(256.0 + (v & 0xFF), v >> 8); };
  for (std::uint8_t direction : {std::uint8_t{0x00}, std::uint8_t{0x40}}) {
    const bool up = direction == 0;
    const int from = up ? 0x400 : 0xF00;
    const int bound = up ? 0xF00 : 0x400;
    SetUpVoice(2000, 2000, 2100, 1024, static_cast<std::uint16_t>(from << 4), 0);
    Write8(0x00, 0x08);  // running, looped over the constant level
    Write8(0x06, 0x3F);  // steps of 63 at every frame
    Write8(0x07, 0x40);
    Write8(0x08, 0xF0);
    pc::FlushUltraSound();
    host.frames.clear();
    Write8(0x0D, direction);
    pc::Advance(5 * pc::kMillisecond);
    pc::FlushUltraSound();
    // The frames before the first step sound the starting volume; from the first step on,
    // each frame's level over its volume's amplitude is one constant.
    std::size_t first = 0;
    while (first < host.frames.size() && host.frames[first].left == host.frames.front().left) ++first;
    ASSERT_LT(first + 60, host.frames.size());
    const int step = up ? 63 : -63;
    const double scale = host.frames[first].left / amplitude(from + step);
    for (int j = 0; j < 60; ++j) {
      const int volume = up ? std::min(from + step * (j + 1), bound) : std::max(from + step * (j + 1), bound);
      EXPECT_NEAR(host.frames[first + j].left / scale, amplitude(volume), amplitude(volume) * 1e-6)
          << (up ? "up" : "down") << " step " << j + 1;
    }
    EXPECT_EQ(Read8(0x8D) & 3, 1) << "stopped at the bound";
  }
}

TEST_F(Gf1, TimersRaiseTheirStatusAndTheLatchedLine) {
  pc::SetVector(0x73, CountIrq);  // line 11
  pc::Out8(0xA1, static_cast<std::uint8_t>(pc::In8(0xA1) & ~0x08));
  pc::Out8(kBase, 0x48);  // +0Bh reaches the interrupt latch
  pc::Out8(kBase + 0x0B, 5);  // line 11
  pc::Out8(kBase, 0x08);
  Write8(0x46, 256 - 20);  // 1.6 ms
  Write8(0x47, 256 - 10);  // 3.2 ms
  Write8(0x45, 0x04);      // timer 1 interrupt only
  pc::Out8(kBase + 8, 4);
  pc::Out8(kBase + 9, 0x03);  // start both
  pc::Advance(1500 * pc::kMicrosecond);
  EXPECT_EQ(pc::In8(kBase + 6) & 0x0C, 0);
  pc::Advance(200 * pc::kMicrosecond);
  EXPECT_EQ(pc::In8(kBase + 6) & 0x0C, 0x04);
  EXPECT_EQ(lineRaised, 1);
  // Unacknowledged, the status stays and the line raises nothing more.
  pc::Advance(10 * pc::kMillisecond);
  EXPECT_EQ(lineRaised, 1);
  // 45h bit 2 off acknowledges; on again re-arms: every 1.6 ms from then on.
  Write8(0x45, 0x00);
  EXPECT_EQ(pc::In8(kBase + 6) & 0x04, 0);
  lineRaised = 0;
  pc::SetVector(0x73, [](pc::Regs&) {
    ++lineRaised;
    pc::Out8(kBase + 0x103, 0x45);
    pc::Out8(kBase + 0x105, 0x00);
    pc::Out8(kBase + 0x103, 0x45);
    pc::Out8(kBase + 0x105, 0x04);
    pc::Out8(0xA0, 0x20);
    pc::Out8(0x20, 0x20);
  });
  Write8(0x45, 0x04);
  pc::Advance(100 * pc::kMillisecond);
  EXPECT_NEAR(lineRaised, 62, 1);
  // Timer 2 counts in 320 us units: its status comes on with bit 3 enabled.
  pc::SetVector(0x73, CountIrq);
  Write8(0x45, 0x08);
  pc::Advance(4 * pc::kMillisecond);
  EXPECT_EQ(pc::In8(kBase + 6) & 0x0C, 0x08);
  // 80h to the timer data clears the flags.
  pc::Out8(kBase + 8, 4);
  pc::Out8(kBase + 9, 0x80);
  EXPECT_EQ(pc::In8(kBase + 6) & 0x0C, 0);
  // Reset stops the timers.
  Write8(0x4C, 0);
  Write8(0x4C, 7);
  Write8(0x45, 0x0C);
  pc::Advance(10 * pc::kMillisecond);
  EXPECT_EQ(pc::In8(kBase + 6) & 0x0C, 0);
}

TEST_F(Gf1, OutputSwitchesGateTheAudio) {
  struct Case {
    std::uint8_t mix;
    std::uint8_t reset;
    bool plays;
  };
  for (Case c : {Case{0x08, 0x07, true}, Case{0x0B, 0x07, false}, Case{0x08, 0x05, false}}) {
    pc::Out8(kBase, c.mix);
    Write8(0x4C, c.reset);
    pc::FlushUltraSound();
    host.blocks.clear();
    pc::Advance(20 * pc::kMillisecond);
    pc::FlushUltraSound();
    EXPECT_EQ(!host.blocks.empty(), c.plays) << int(c.mix) << " " << int(c.reset);
  }
}

TEST_F(Gf1, NoCardAnswersNothing) {
  pc::PowerOn(pc::MachineConfig{}, &host);
  EXPECT_EQ(pc::In8(kBase + 0x107), 0xFF);
  pc::Advance(20 * pc::kMillisecond);
  EXPECT_TRUE(host.blocks.empty());
  EXPECT_EQ(pc::UltraSoundActiveVoices(), 0);
}

}  // namespace
