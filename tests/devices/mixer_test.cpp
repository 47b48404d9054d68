// The software mixer: its tables and buffers, the sample store in EMS, and the mixing of
// hand-set voices into halves of the DMA buffer with the tick bookkeeping.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "devices/config.h"
#include "devices/dmacontroller.h"
#include "devices/mixer.h"
#include "hooks/output.h"
#include "hooks/ticks.h"
#include "memory/ems.h"
#include "pc/emm386.h"
#include "pc/heap.h"
#include "pc/machine.h"
#include "pc/memory.h"
#include "pc/runtime.h"
#include "player/engine/sequencer.h"
#include "player/engine/state.h"
#include "player/song.h"
#include "sb_fixture.h"

namespace {

using namespace devices;
using sbtest::StartVoice;
using sbtest::Word;

// Ticks as the mixer runs them: which fill, and where in the half the tick ended.
struct TickAt {
  int fill;
  int sample;
  bool operator==(const TickAt&) const = default;
};
std::vector<TickAt> ticks;
int fills = 0;
void (*onTick)() = nullptr;
void RecordTick(bool) {
  ticks.push_back({fills, chunkStart});
  if (onTick != nullptr) onTick();
}

// Period 644 at 22232 Hz is a step of exactly one source byte per output sample.
constexpr std::uint32_t kUnitPeriod = 644;
constexpr std::uint16_t kUnitRate = 22232;

class Mixer : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = sbtest::FreshDirectory("mixer");
    pc::MachineConfig config;
    config.directory = dir.string();
    config.emsPages = 64;
    pc::PowerOn(config, nullptr);
    ResetMixer();
    deviceConfig = DeviceConfig{};
    deviceConfig.deviceId = DevSb;
    deviceConfig.outputKind = OutputMixer;
    deviceConfig.port = 0x220;
    deviceConfig.irq = 7;
    deviceConfig.dma = 1;
    dmaSlotBytes = 2;
    hooks::sampleCursor = 16;
    sbtest::QuietEngine();
    ticks.clear();
    fills = 0;
    onTick = nullptr;
    player::tickObserver = RecordTick;
  }
  void TearDown() override {
    player::tickObserver = nullptr;
    sbtest::fs::remove_all(dir);
  }

  void Allocate(std::uint16_t rate = 22222, std::int16_t id = DevSb) {
    deviceConfig.mixRate = rate;
    deviceConfig.deviceId = id;
    dmaSlotBytes = id == DevSb16 ? 4 : 2;
    if (id == DevSb16) deviceConfig.dma = 5;
    AllocateMixer();
  }
  void Fill() {
    ++fills;
    halfOffset = halfOffset == 0 ? kHalfSamples : 0;
    FillHalf();
  }
  std::uint16_t Accum(int i) const { return Word(AccumBuffer, static_cast<std::size_t>(i)); }
  // Byte i of instrument n's stored sample, through the page frame.
  std::uint8_t Stored(int n, std::uint32_t i) {
    const player::Instrument& inst = player::song.instruments[n];
    memory::EmsMap(emsHandle, static_cast<std::uint16_t>(inst.dataOffset + i / 16384), 0);
    return pc::Peek8(0xE0000 + i % 16384);
  }

  sbtest::fs::path dir;
};

std::vector<std::uint8_t> Ramp(std::size_t n, int modulo = 50) {
  std::vector<std::uint8_t> data(n);
  for (std::size_t i = 0; i < n; ++i) data[i] = static_cast<std::uint8_t>(i % static_cast<std::size_t>(modulo) + 1);
  return data;
}

TEST_F(Mixer, AllocationTakesItsBuffersAndFreeingGivesThemBack) {
  const std::uint32_t before = pc::MemAvail();
  Allocate();
  // One block for the volume table with the sums, one for the clip table, the DMA buffer.
  EXPECT_EQ(before - pc::MemAvail(), 18448u + 1040u + 2048u);
  for (int i = 0; i < 2048; ++i) ASSERT_EQ(DmaBuffer[i], 0x80) << i;
  EXPECT_EQ(hooks::pacing.samplesPerTick, 444);
  EXPECT_EQ(chunkStart, 0);
  EXPECT_EQ(chunkEnd, 443);
  EXPECT_EQ(halfOffset, 0);
  EXPECT_EQ(frameSegment, 0xE000);
  EXPECT_EQ(pc::EmsHandlePages(emsHandle), 1);

  FreeMixer();
  EXPECT_EQ(pc::MemAvail(), before);
  EXPECT_EQ(pc::EmsHandlePages(emsHandle), -1);
}

// A voice adds (mix volume) x (the signed sample byte) to the sum: mix volume is half the
// voice's volume, 1..32.
TEST_F(Mixer, AVoiceAddsItsBytesScaledByItsVolume) {
  Allocate(kUnitRate);
  sbtest::StoreSample(dir, 1, {0x01, 0x80, 0x7F, 0xFF}, 0, 4);
  struct Case {
    std::uint16_t volume;
    int sums[4];
  };
  for (const Case c : {Case{2, {1, -128, 127, -1}}, Case{64, {32, -4096, 4064, -32}}, Case{20, {10, -1280, 1270, -10}}}) {
    StartVoice(0, 1, kUnitPeriod, c.volume);
    Fill();
    for (int i = 0; i < 4; ++i) EXPECT_EQ(Accum(i) - 0x8000, c.sums[i]) << "volume " << c.volume << " byte " << i;
  }
}

// The song's amplification scales the sums by amplification / 64 before they saturate.
TEST_F(Mixer, TheSongsAmplificationScalesTheSums) {
  Allocate(kUnitRate, DevSb16);
  sbtest::StoreSample(dir, 1, {0x01, 0x80, 0x7F, 0xFF}, 0, 4);
  struct Case {
    std::uint8_t amplification;
    int voices;
    int sums[4];
  };
  const Case cases[] = {
      {64, 1, {32, -4096, 4064, -32}},      // the mixer's own level
      {48, 1, {24, -3072, 3048, -24}},      // three quarters
      {127, 1, {63, -8128, 8064, -63}},     // toward zero
      {127, 5, {317, -32768, 32767, -317}}, // 20480 x 127 / 64 saturates
  };
  for (const Case& c : cases) {
    hooks::mixAmplification = c.amplification;
    for (int v = 0; v < c.voices; ++v) StartVoice(v, 1, kUnitPeriod, 64);
    Fill();
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(Accum(i) - 0x8000, c.sums[i]) << "amplification " << int{c.amplification} << " voices " << c.voices << " byte " << i;
    }
  }
  hooks::mixAmplification = hooks::kPlainAmplification;
}

// The 8-bit output of a sum: its top ten bits index ClipTable, which clips at a quarter of
// the sum's range either side of silence and halves in between.
TEST_F(Mixer, ClipTableTurnsSumsIntoBytes) {
  Allocate();
  struct Clip {
    int index, value;
  };
  for (Clip c : {Clip{0, 0}, Clip{255, 0}, Clip{256, 0}, Clip{257, 1}, Clip{258, 1}, Clip{259, 2}, Clip{511, 128},
                 Clip{512, 128}, Clip{513, 128}, Clip{767, 255}, Clip{768, 255}, Clip{1023, 255}}) {
    EXPECT_EQ(ClipTable[c.index], c.value) << c.index;
  }
}

TEST_F(Mixer, WithoutExpandedMemoryTheProgramEndsWithCodeOne) {
  pc::MachineConfig config;
  config.emsPages = 0;
  pc::PowerOn(config, nullptr);
  EXPECT_THROW(Allocate(), pc::rt::ProgramEnd);
  EXPECT_EQ(pc::rt::ExitCode, 1);
}

TEST_F(Mixer, ABufferThatWouldCrossADmaPageIsReplaced) {
  // The heap starts at 20000h; a filler puts the first buffer at 2F900h, offset F900h.
  void* filler = pc::GetMem(0xF900 - 18448);
  Allocate();
  EXPECT_EQ(pc::PhysOf(DmaBuffer), 0x30100u);
  EXPECT_EQ(dmaPage, 3);
  EXPECT_EQ(dmaOffset, 0x0100);
  // The first block went back to the heap, where the clip table's block now lies.
  EXPECT_EQ(pc::PhysOf(ClipTable), 0x2F900u);
  pc::FreeMem(filler, 0xF900 - 18448);
}

TEST_F(Mixer, StoreConvertsSignsAndWritesTheTails) {
  Allocate();
  std::vector<std::uint8_t> data = {0x80, 0x00, 0xFF, 0x7F, 0x01};
  data.resize(300, 0x42);
  struct Case {
    const char* what;
    std::uint8_t sign;
    std::uint8_t expected[5];
  };
  const Case cases[] = {
      {"MOD data is stored as it is", 0, {0x80, 0x00, 0xFF, 0x7F, 0x01}},
      {"S3M data turns from unsigned to signed", 128, {0x00, 0x80, 0x7F, 0xFF, 0x81}},
  };
  int n = 1;
  for (const Case& c : cases) {
    sbtest::StoreSample(dir, n, data, c.sign);
    for (std::uint32_t i = 0; i < 5; ++i) EXPECT_EQ(Stored(n, i), c.expected[i]) << c.what << " byte " << i;
    for (std::uint32_t i = 300; i < 428; ++i) ASSERT_EQ(Stored(n, i), 0) << c.what << ": zero tail at " << i;
    ++n;
  }

  // A looped instrument's tail repeats the loop; a loop shorter than the tail repeats in it.
  player::Instrument& inst = player::song.instruments[3];
  inst.looped = 1;
  inst.loopStart = 100;
  inst.loopEnd = 104;
  std::vector<std::uint8_t> ramp(300);
  for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<std::uint8_t>(i);
  sbtest::StoreSample(dir, 3, ramp, 0);
  for (std::uint32_t i = 0; i < 128; ++i) ASSERT_EQ(Stored(3, 104 + i), 100 + i % 4) << i;
  EXPECT_EQ(Stored(3, 232), 232);  // past the tail the sample is untouched
}

TEST_F(Mixer, StoreTakesPagesFromTheCursor) {
  Allocate();
  sbtest::StoreSample(dir, 1, Ramp(1000), 0);
  const player::Instrument& first = player::song.instruments[1];
  EXPECT_EQ(first.dataOffset, 0u);
  EXPECT_EQ(first.emsPages, 1u);
  EXPECT_EQ(hooks::sampleCursor, 16u + 16384);
  EXPECT_EQ(pc::EmsHandlePages(emsHandle), 2);

  sbtest::StoreSample(dir, 2, Ramp(16384 - 200), 0);  // its tail needs a second page
  const player::Instrument& second = player::song.instruments[2];
  EXPECT_EQ(second.dataOffset, 1u);
  EXPECT_EQ(second.emsPages, 2u);
  EXPECT_EQ(hooks::sampleCursor, 16u + 3 * 16384);
  EXPECT_EQ(pc::EmsHandlePages(emsHandle), 4);
  EXPECT_EQ(Stored(1, 999), Ramp(1000)[999]);  // the first sample is still intact

  // An empty instrument takes nothing, and stays a sample (of no points).
  player::Instrument& empty = player::song.instruments[3];
  empty.kind = 1;
  empty.length = 0;
  empty.dataOffset = 1234;  // the S3M loader leaves its file offset here
  pc::rt::File file;
  std::ofstream(dir / "EMPTY.BIN").put('x');
  pc::rt::Reset(file, "EMPTY.BIN");
  sbtest::StoreInstrument(file, 3, 128);
  pc::rt::Close(file);
  EXPECT_EQ(empty.kind, 1);
  EXPECT_EQ(empty.emsPages, 0u);
  EXPECT_EQ(empty.dataOffset, 0u);
  EXPECT_EQ(hooks::sampleCursor, 16u + 3 * 16384);
  EXPECT_EQ(pc::EmsHandlePages(emsHandle), 4);
}

TEST_F(Mixer, ASampleLongerThanTheFrameIsCutThereAndTheFileReadOnPastIt) {
  Allocate();
  std::vector<std::uint8_t> data = Ramp(70000, 101);
  data.push_back(0x5A);  // the next sample's first byte
  sbtest::StoreSample(dir, 1, data, 0, 70000);
  const player::Instrument& inst = player::song.instruments[1];
  EXPECT_EQ(inst.emsPages, 4u);
  EXPECT_EQ(Stored(1, 65407), data[65407]);
  for (std::uint32_t i = kWindowSampleBytes; i < 65536; ++i) ASSERT_EQ(Stored(1, i), 0) << i;

  // The file went on past the sample.
  std::ofstream(dir / "TWO.BIN", std::ios::binary).write(reinterpret_cast<const char*>(data.data()),
                                                        static_cast<std::streamsize>(data.size()));
  pc::rt::File file;
  pc::rt::Reset(file, "TWO.BIN");
  player::song.instruments[2].kind = 1;
  player::song.instruments[2].length = 70000;
  sbtest::StoreInstrument(file, 2, 0);
  EXPECT_EQ(pc::rt::FilePos(file), 70000u);
  pc::rt::Close(file);

  // Played at one byte per sample from just before the cut, it ends cleanly there.
  deviceConfig.mixRate = kUnitRate;
  StartVoice(0, 1, kUnitPeriod, 64, 65400);
  Fill();
  for (int i = 0; i < 8; ++i) EXPECT_EQ(Accum(i), 0x8000 + 32 * data[65400 + static_cast<std::size_t>(i)]) << i;
  for (int i = 8; i < 1024; ++i) ASSERT_EQ(Accum(i), 0x8000) << i;
  Fill();
  for (int i = 0; i < 1024; ++i) ASSERT_EQ(Accum(i), 0x8000) << i;
}

TEST_F(Mixer, SixteenBitSamplesAreStoredByTheirHighBytes) {
  Allocate();
  player::song.instruments[1].flags = 0x04;
  std::vector<std::uint8_t> words = {0x11, 0x80, 0x22, 0x00, 0x33, 0xFF};
  sbtest::StoreSample(dir, 1, words, 128, 3);
  EXPECT_EQ(Stored(1, 0), 0x00);
  EXPECT_EQ(Stored(1, 1), 0x80);
  EXPECT_EQ(Stored(1, 2), 0x7F);
  EXPECT_EQ(Stored(1, 3), 0x00);  // the tail
}

TEST_F(Mixer, StepsFromPeriodAndRate) {
  struct Case {
    std::uint32_t period, rate, step;
  };
  for (Case c : {Case{1712, 22222, 24664}, Case{856, 22222, 49327}, Case{kUnitPeriod, kUnitRate, 65536},
                 Case{1712, 45454, 12058}}) {
    EXPECT_EQ(MixStep(c.period, c.rate), c.step) << c.period << " at " << c.rate;
  }
}

TEST_F(Mixer, StepsFromFrequencyAndRate) {
  EXPECT_EQ(MixStepOfHz(8363 * 256, 22222), 24664u);  // as period 1712
  EXPECT_EQ(MixStepOfHz(22222 * 256, 22222), 65536u);
  EXPECT_EQ(MixStepOfHz(33333 * 128, 22222), 49152u);  // 16666.5 Hz: 49151.66
  EXPECT_EQ(MixStepOfHz(1, 0), 0u);
}

TEST_F(Mixer, OneShotSamplePlaysThroughItsTicksAndEnds) {
  Allocate(kUnitRate);
  ASSERT_EQ(hooks::pacing.samplesPerTick, 444);
  const std::vector<std::uint8_t> data = Ramp(1000);
  sbtest::StoreSample(dir, 1, data, 0);
  StartVoice(0, 1, kUnitPeriod, 64);
  Fill();
  // Ticks at 0..443, 444..887; 888..1023 begins the third, which holds bytes 888..1000.
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(Accum(i), 0x8000 + 32 * data[static_cast<std::size_t>(i)]) << i;
  for (int i = 1000; i < 1024; ++i) ASSERT_EQ(Accum(i), 0x8000) << i;  // byte 1000 is the zero tail
  EXPECT_EQ(mixPosition[0], 1002u << 16);
  EXPECT_EQ(hooks::voiceStates[0].flags, 0);
  Fill();
  for (int i = 0; i < 1024; ++i) ASSERT_EQ(Accum(i), 0x8000) << i;
  EXPECT_EQ(mixPosition[0], 1002u << 16);
  // The 8-bit output: 128 + sum / 128.
  EXPECT_EQ(DmaBuffer[kHalfSamples + 10], 128 + 32 * data[10] / 128);
  EXPECT_EQ(DmaBuffer[0], 128);
}

TEST_F(Mixer, LoopedSampleRepeatsItsLoopWithTheSeamByte) {
  Allocate(kUnitRate);
  hooks::pacing.samplesPerTick = 512;
  chunkEnd = 511;
  player::Instrument& inst = player::song.instruments[1];
  inst.looped = 1;
  inst.loopStart = 100;
  inst.loopEnd = 104;
  std::vector<std::uint8_t> data(300);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i % 120 + 1);
  sbtest::StoreSample(dir, 1, data, 0);
  StartVoice(0, 1, kUnitPeriod, 2);  // mix volume 1: the table value is the byte itself
  Fill();
  auto byteOf = [&](int i) { return Accum(i) - 0x8000; };
  for (int i = 0; i < 104; ++i) ASSERT_EQ(byteOf(i), data[static_cast<std::size_t>(i)]) << i;
  // Two samples a pass, the loop test after each pass: positions 104, 105 (copies of 100
  // and 101), then 102 103 104 105 over and over: a period of 4 bytes, the loop's length.
  const int cycle[4] = {102, 103, 100, 101};
  EXPECT_EQ(byteOf(104), data[100]);
  EXPECT_EQ(byteOf(105), data[101]);
  for (int i = 106; i < 1024; ++i) ASSERT_EQ(byteOf(i), data[static_cast<std::size_t>(cycle[(i - 106) % 4])]) << i;
}

TEST_F(Mixer, SilentVoicesMoveOnAndRequestsWithoutAnInstrumentAreDropped) {
  Allocate(kUnitRate);
  const std::vector<std::uint8_t> data = Ramp(5000, 97);
  sbtest::StoreSample(dir, 1, data, 0);
  StartVoice(0, 1, kUnitPeriod, 1);  // mix volume 0
  StartVoice(1, 0, kUnitPeriod, 64);  // no instrument
  mixPosition[1] = 77;
  StartVoice(2, 1, kUnitPeriod, 64);
  hooks::voiceStates[2].flags |= hooks::VF_CUT;
  player::song.instruments[2].kind = 0;  // not a sampled instrument
  StartVoice(3, 2, kUnitPeriod, 64);
  Fill();
  for (int i = 0; i < 1024; ++i) ASSERT_EQ(Accum(i), 0x8000) << i;
  // Each chunk moves a silent voice by a whole tick, the partial one included.
  EXPECT_EQ(mixPosition[0], 3u * 444 << 16);
  EXPECT_EQ(mixPosition[1], 77u);
  EXPECT_EQ(hooks::voiceStates[1].flags, 0);
  EXPECT_EQ(hooks::voiceStates[2].volume, 0);
  EXPECT_EQ(mixPosition[2], 3u * 444 << 16);
  EXPECT_EQ(hooks::voiceStates[3].flags, 0);

  // Turned up, the voice is heard from where it has got to.
  hooks::voiceStates[0].volume = 64;
  hooks::voiceStates[2].instrument = 0;
  Fill();
  EXPECT_EQ(Accum(0), 0x8000 + 32 * data[3 * 444]);
}

// The sums never wrap: they saturate at the 16-bit range, and the 8-bit output clips further.
struct SumCase {
  const char* name;
  int voices;
  std::uint8_t sample;
  std::int16_t id;
  int accum;   // AccumBuffer word
  int output;  // first output sample (byte, or word for the 16-bit card)
};
const SumCase kSumCases[] = {
    {"FourFullVoicesStayUnclippedIn8BitsLow", 4, 0x80, DevSb, 0x8000 - 16384, 0},
    {"FourFullVoicesStayUnclippedIn8BitsHigh", 4, 0x7F, DevSb, 0x8000 + 16256, 255},
    {"EightFullVoicesJustFit", 8, 0x80, DevSb, 0x0000, 0},
    {"TenVoicesSaturateLowIn8Bits", 10, 0x80, DevSb, 0x0000, 0},
    {"TenVoicesSaturateHighIn8Bits", 10, 0x7F, DevSb, 0xFFFF, 255},
    {"TenVoicesSaturateLowIn16Bits", 10, 0x80, DevSb16, 0x0000, 0x0000},
    {"TenVoicesSaturateHighIn16Bits", 10, 0x7F, DevSb16, 0xFFFF, 0xFFFF},
    {"ThreeVoicesIn16Bits", 3, 0x7F, DevSb16, 0x8000 + 3 * 4064, 0x8000 + 3 * 4064},
};

class MixerSums : public Mixer, public ::testing::WithParamInterface<SumCase> {};

TEST_P(MixerSums, NeverWrapAndSaturateAtTheSixteenBitRange) {
  const SumCase& c = GetParam();
  Allocate(kUnitRate, c.id);
  sbtest::StoreSample(dir, 1, std::vector<std::uint8_t>(2000, c.sample), 0);
  for (int v = 0; v < c.voices; ++v) StartVoice(v, 1, kUnitPeriod, 64);
  Fill();
  EXPECT_EQ(Accum(100), c.accum);
  const int out = c.id == DevSb16 ? Word(DmaBuffer, kHalfSamples + 100) : DmaBuffer[kHalfSamples + 100];
  EXPECT_EQ(out, c.output);
}

INSTANTIATE_TEST_SUITE_P(Voices, MixerSums, ::testing::ValuesIn(kSumCases),
                         [](const ::testing::TestParamInfo<SumCase>& param) { return std::string(param.param.name); });

// Where the ticks fall: a tick ends after samplesPerTick samples, across the halves.
struct TickCase {
  const char* name;
  std::uint16_t samplesPerTick;
  int fillsToRun;
  std::vector<TickAt> expected;
};
const TickCase kTickCases[] = {
    // Two ticks a half, the third ends at 307 of the next half.
    {"Of444Samples", 444, 3, {{1, 444}, {1, 888}, {2, 308}, {2, 752}, {3, 172}, {3, 616}}},
    {"Of1024SamplesOneAHalf", 1024, 2, {{1, 1024}, {2, 1024}}},
    {"Of2000SamplesSpanThreeHalves", 2000, 4, {{2, 976}, {4, 928}}},
    {"Of3000Samples", 3000, 6, {{3, 952}, {6, 880}}},
};

class MixerTicks : public Mixer, public ::testing::WithParamInterface<TickCase> {};

TEST_P(MixerTicks, SplitAcrossHalvesAndCarryOverLongOnes) {
  const TickCase& c = GetParam();
  Allocate();
  hooks::pacing.samplesPerTick = c.samplesPerTick;
  chunkEnd = static_cast<std::uint16_t>(c.samplesPerTick - 1);
  for (int f = 0; f < c.fillsToRun; ++f) Fill();
  EXPECT_EQ(ticks, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Ticks, MixerTicks, ::testing::ValuesIn(kTickCases),
                         [](const ::testing::TestParamInfo<TickCase>& param) { return std::string(param.param.name); });

TEST_F(Mixer, ARequestMadeByATickStartsAtTheNextChunk) {
  Allocate(kUnitRate);
  const std::vector<std::uint8_t> data = Ramp(3000);
  sbtest::StoreSample(dir, 1, data, 0);
  hooks::lastVoice = 0;
  // The second tick starts a note and makes the ticks shorter.
  onTick = [] {
    if (ticks.size() != 1) return;
    StartVoice(0, 1, kUnitPeriod, 64);
    hooks::pacing.samplesPerTick = 300;
  };
  Fill();
  for (int i = 0; i < 444; ++i) ASSERT_EQ(Accum(i), 0x8000) << i;
  for (int i = 444; i < 1024; ++i) ASSERT_EQ(Accum(i), 0x8000 + 32 * data[static_cast<std::size_t>(i - 444)]) << i;
  EXPECT_EQ(ticks, (std::vector<TickAt>{{1, 444}, {1, 744}}));
  Fill();
  ASSERT_GE(ticks.size(), 3u);
  EXPECT_EQ(ticks[2], (TickAt{2, 20}));
}

TEST_F(Mixer, AnOddLastChunkStaysInsideTheBuffer) {
  Allocate(kUnitRate);
  hooks::pacing.samplesPerTick = 341;  // chunks ... 682..1022, then 1023 alone
  chunkEnd = 340;
  sbtest::StoreSample(dir, 1, std::vector<std::uint8_t>(5000, 0x40), 0);
  StartVoice(0, 1, kUnitPeriod, 64);
  std::uint8_t* after = reinterpret_cast<std::uint8_t*>(AccumBuffer) + 2048;
  const std::uint8_t canary[2] = {after[0], after[1]};
  Fill();
  EXPECT_EQ(after[0], canary[0]);
  EXPECT_EQ(after[1], canary[1]);
  EXPECT_EQ(Accum(1023), 0x8000 + 32 * 0x40);
}

// Ticks of 341 samples, an odd number: the intro's passes of two samples move the voice
// one byte on past each; exact ticks move it by the samples of the tick.
TEST_F(Mixer, AnOddTickMovesTheVoiceByItsSamplesWhenTicksAreExact) {
  for (const int exact : {0, 1}) {
    SCOPED_TRACE(exact != 0 ? "exact" : "the intro's");
    Allocate(kUnitRate);
    hooks::pacing.samplesPerTick = 341;
    hooks::pacing.exact = static_cast<std::uint8_t>(exact);
    chunkEnd = 340;
    const std::vector<std::uint8_t> data = Ramp(2000);
    sbtest::StoreSample(dir, 1, data, 0);
    StartVoice(0, 1, kUnitPeriod, 64);
    Fill();
    for (int i = 0; i < 1023; ++i) {
      const int byte = exact != 0 ? i : i + i / 341;
      ASSERT_EQ(Accum(i), 0x8000 + 32 * data[static_cast<std::size_t>(byte)]) << i;
    }
    hooks::pacing.exact = 0;
    TearDown();
    SetUp();
  }
}

TEST_F(Mixer, TheFillLeavesTheEmsMapAsItFoundIt) {
  Allocate(kUnitRate);
  sbtest::StoreSample(dir, 1, Ramp(40000), 0);
  sbtest::StoreSample(dir, 2, Ramp(100), 0);
  memory::EmsMap(emsHandle, static_cast<std::uint16_t>(player::song.instruments[2].dataOffset), 0);
  const std::uint8_t seen = pc::Peek8(0xE0000 + 5);
  StartVoice(0, 1, kUnitPeriod, 64);
  Fill();
  EXPECT_EQ(pc::Peek8(0xE0000 + 5), seen);
  EXPECT_EQ(Accum(5), 0x8000 + 32 * Ramp(40000)[5]);
}

TEST_F(Mixer, SixteenBitOutputCopiesTheSums) {
  Allocate(kUnitRate, DevSb16);
  const std::vector<std::uint8_t> data = Ramp(3000);
  sbtest::StoreSample(dir, 1, data, 0);
  StartVoice(0, 1, kUnitPeriod, 64);
  Fill();  // into the second half
  for (int i = 0; i < 1024; ++i) ASSERT_EQ(Word(DmaBuffer, kHalfSamples + static_cast<std::size_t>(i)), Accum(i)) << i;
  EXPECT_EQ(Word(DmaBuffer, 0), 0x8080);  // the first half still holds its 80h fill
}

}  // namespace

// A sample queued for the playing one's end: the voice goes on with its loop, at once if
// the playing one has ended, or falls silent when it has no loop. Steps of one byte.
struct ChangeOverCase {
  const char* name;
  bool firstLooped;  // sample 1: bytes 0..299, or looped 100..104
  bool nextLooped;   // sample 2: looped 20..30, or none
  bool ended;        // sample 1 has played out a half before the queue
  int changeAt;      // the output sample that is sample 2's first
};
const ChangeOverCase kChangeOverCases[] = {
    {"AtTheLoopsEnd", true, true, false, 104},
    {"AtTheEndOfAOneShot", false, true, false, 300},
    {"AtOnceWhenEnded", false, true, true, 0},
    {"IntoSilenceWithoutALoop", true, false, false, 104},
};

class MixerChangeOver : public Mixer, public ::testing::WithParamInterface<ChangeOverCase> {};

TEST_P(MixerChangeOver, GoesOnWithTheQueuedSamplesLoop) {
  const ChangeOverCase& c = GetParam();
  Allocate(kUnitRate);
  hooks::pacing.exact = 1;
  hooks::pacing.samplesPerTick = 512;
  chunkEnd = 511;
  std::vector<std::uint8_t> first(300), next(100);
  for (std::size_t i = 0; i < first.size(); ++i) first[i] = static_cast<std::uint8_t>(i % 120 + 1);
  for (std::size_t i = 0; i < next.size(); ++i) next[i] = static_cast<std::uint8_t>(i + 20);
  player::Instrument& one = player::song.instruments[1];
  one.looped = c.firstLooped ? 1 : 0;
  one.loopStart = c.firstLooped ? 100 : 0;
  one.loopEnd = c.firstLooped ? 104 : 0;
  sbtest::StoreSample(dir, 1, first, 0);
  player::Instrument& two = player::song.instruments[2];
  two.looped = c.nextLooped ? 1 : 0;
  two.loopStart = c.nextLooped ? 20 : 0;
  two.loopEnd = c.nextLooped ? 30 : 0;
  sbtest::StoreSample(dir, 2, next, 0);
  StartVoice(0, 1, kUnitPeriod, 2);  // mix volume 1: the table value is the byte itself
  if (c.ended) Fill();
  hooks::voiceStates[0].flags = 0;  // playing from byte 0 (a start would forget the queue)
  hooks::voiceStates[0].queued = 2;
  Fill();
  auto byteOf = [&](int i) { return Accum(i) - 0x8000; };
  for (int i = 0; i < 1024; ++i) {
    int want;
    if (i < c.changeAt) {
      want = first[static_cast<std::size_t>(i < 104 || !c.firstLooped ? i : 100 + (i - 104) % 4)];
    } else {
      want = c.nextLooped ? next[static_cast<std::size_t>(20 + (i - c.changeAt) % 10)] : 0;
    }
    ASSERT_EQ(byteOf(i), want) << i;
  }
  EXPECT_EQ(hooks::voiceStates[0].instrument, 2);
  EXPECT_EQ(hooks::voiceStates[0].queued, 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, MixerChangeOver, ::testing::ValuesIn(kChangeOverCases),
                         [](const ::testing::TestParamInfo<ChangeOverCase>& param) { return std::string(param.param.name); });

TEST_F(Mixer, AStartForgetsTheQueuedSample) {
  Allocate(kUnitRate);
  sbtest::StoreSample(dir, 1, Ramp(300), 0);
  sbtest::StoreSample(dir, 2, Ramp(300), 0);
  StartVoice(0, 1, kUnitPeriod, 64);
  hooks::voiceStates[0].queued = 2;
  Fill();
  EXPECT_EQ(hooks::voiceStates[0].instrument, 1);
  EXPECT_EQ(hooks::voiceStates[0].queued, 0);
}
