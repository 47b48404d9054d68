// The UltraSound's sample memory: byte access and upload through the card's ports, the
// layout of stored samples, and a song that does not fit.
#include <vector>

#include "devices/gus_fixture.h"
#include "devices/samplereader.h"

namespace {

using gustest::GusTest;

class GusMemory : public GusTest {
 protected:
  void SetUp() override { PowerOn(11); }

  std::vector<std::uint8_t> Bytes(std::uint32_t from, std::uint32_t count) {
    std::vector<std::uint8_t> out;
    for (std::uint32_t a = from; a < from + count; ++a) out.push_back(devices::DramPeek(a));
    return out;
  }
};

std::vector<std::uint8_t> Ramp(std::size_t n, std::uint8_t first = 1) {
  std::vector<std::uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(first + i);
  return v;
}

TEST_F(GusMemory, UploadSubtractsTheSignAndCrossesA64KBoundary) {
  const std::vector<std::uint8_t> data = {0x80, 0x00, 0xFF, 0x7F};
  devices::DramUpload(data.data(), 100, 4, 128);
  EXPECT_EQ(Bytes(100, 4), (std::vector<std::uint8_t>{0x00, 0x80, 0x7F, 0xFF}));
  devices::DramUpload(data.data(), 200, 4, 0);
  EXPECT_EQ(Bytes(200, 4), data);
  const std::vector<std::uint8_t> block = Ramp(32);
  devices::DramUpload(block.data(), 0x2FFF0, 32, 0);
  EXPECT_EQ(Bytes(0x2FFF0, 32), block);
  EXPECT_EQ(Bytes(0x20000, 16), std::vector<std::uint8_t>(16, 0));  // not wrapped in its 64 KB
}

// The bytes of an upload may go to the card as runs of the same port accesses (while no
// voice sounds) or one access at a time (a voice sounding): the same bytes either way,
// the same registers after, the same emulated time, and events due meanwhile firing on
// on time.
TEST_F(GusMemory, UploadIsTheSameAsRunsOrByteByByte) {
  struct Seen {
    pc::Nanos at = 0;
  };
  struct Result {
    std::vector<std::uint8_t> bytes;
    pc::Nanos took = 0;
    std::uint8_t registerSelect = 0;
    std::uint16_t low = 0;
    std::uint8_t high = 0;
    Seen seen;
  };
  static const std::vector<std::uint8_t> data = Ramp(9000, 3);
  constexpr std::uint32_t kFrom = 0x1F000;  // across the 64 KB step at 20000h
  auto upload = [&](bool sounding) {
    PowerOn(0);
    if (sounding) {
      devices::StartVoice(1, 0x08, 0x80000, 0x80000, 0x80100, 0x400, 0xF000);
    }
    static Seen seen;
    seen = {};
    const pc::Nanos before = pc::Now();
    pc::Schedule(before + 20 * pc::kMillisecond, [](void*, std::uint64_t) { seen.at = pc::Now(); }, nullptr);
    devices::DramUpload(data.data(), kFrom, static_cast<std::uint16_t>(data.size()), 0);
    Result r;
    r.took = pc::Now() - before;
    r.seen = seen;
    r.seen.at -= before;
    r.registerSelect = pc::In8(devices::gusPorts.registerSelect);
    r.low = pc::In16(devices::gusPorts.dataLow);
    pc::Out8(devices::gusPorts.registerSelect, 0x44);
    r.high = pc::In8(devices::gusPorts.dataHigh);
    r.bytes = Bytes(kFrom, static_cast<std::uint32_t>(data.size()));
    return r;
  };
  const Result runs = upload(false);
  const Result single = upload(true);
  EXPECT_EQ(runs.bytes, data);
  EXPECT_EQ(single.bytes, data);
  EXPECT_EQ(runs.took, single.took);
  // Four accesses a byte, two more at the 64 KB step; the high byte and the timer around them.
  EXPECT_GE(runs.took, static_cast<pc::Nanos>(data.size() * 4 + 2) * pc::kMicrosecond);
  EXPECT_EQ(runs.seen.at, single.seen.at);
  EXPECT_EQ(runs.seen.at, 20 * pc::kMillisecond);
  EXPECT_EQ(runs.registerSelect, single.registerSelect);
  EXPECT_EQ(runs.low, single.low);
  EXPECT_EQ(runs.high, single.high);
}

TEST_F(GusMemory, UploadHoldsTheCardTimerAndRestartsIt) {
  // The timer was never started: the upload leaves it running at 625 Hz.
  const std::vector<std::uint8_t> block = Ramp(16);
  devices::DramUpload(block.data(), 1000, 16, 0);
  pc::Advance(1700 * pc::kMicrosecond);
  EXPECT_EQ(pc::In8(devices::gusPorts.irqStatus) & 0x04, 0x04);
}

TEST_F(GusMemory, OneShotSamplesFollowEachOtherWithTheirZeroBytes) {
  Store(1, Ramp(1000), 0);
  Store(2, Ramp(500), 0);
  EXPECT_EQ(hooks::SampleAddress[1], 16u);
  EXPECT_EQ(hooks::SampleAddress[2], 1018u);
  EXPECT_EQ(Bytes(1016, 2), (std::vector<std::uint8_t>{0, 0}));
  EXPECT_EQ(Bytes(1518, 3), (std::vector<std::uint8_t>{0, 0, 0}));
  EXPECT_EQ(hooks::sampleCursor, 1520u);
  EXPECT_EQ(Bytes(16, 4), (std::vector<std::uint8_t>{1, 2, 3, 4}));
  EXPECT_EQ(devices::DramPeek(1018 + 499), static_cast<std::uint8_t>(1 + 499));
}

TEST_F(GusMemory, EmptyInstrumentTakesTwoZeroBytes) {
  for (std::uint32_t a = 16; a < 19; ++a) devices::DramPoke(a, 0x55);
  Store(0, {}, 0);
  EXPECT_EQ(hooks::SampleAddress[0], 16u);
  EXPECT_EQ(Bytes(16, 3), (std::vector<std::uint8_t>{0, 0, 0}));
  EXPECT_EQ(hooks::sampleCursor, 18u);
  Store(1, Ramp(4), 0);
  EXPECT_EQ(hooks::SampleAddress[1], 18u);
}

TEST_F(GusMemory, LoopedSampleRepeatsItsLoopStartAfterTheLoop) {
  struct Case {
    std::int32_t loopStart;
    std::int32_t loopEnd;
  };
  for (Case c : {Case{0, 32}, Case{4, 20}}) {
    hooks::sampleCursor = 16;
    Store(1, Ramp(32, 10), 0, c.loopStart, c.loopEnd);
    const std::uint8_t first = static_cast<std::uint8_t>(10 + c.loopStart);
    const auto end = static_cast<std::uint32_t>(16 + c.loopEnd);
    EXPECT_EQ(Bytes(end, 2), (std::vector<std::uint8_t>{first, first})) << c.loopEnd;
    EXPECT_EQ(hooks::sampleCursor, 16u + 32 + 2);
  }
}

TEST_F(GusMemory, SixteenBitSamplesKeepTheirHighBytes) {
  // Words 0x1234, 0x80FF, 0x7F00, read as S3M data (unsigned, sign 128).
  Store(1, {0x34, 0x12, 0xFF, 0x80, 0x00, 0x7F}, 128, 0, 0, devices::kSample16Bit, 3);
  EXPECT_EQ(Bytes(16, 3), (std::vector<std::uint8_t>{0x92, 0x00, 0xFF}));
  EXPECT_EQ(lastFilePos, 6u);
}

// 16-bit points kept at their depth (XM): little-endian words inside one 256 KB bank, where
// the card's 16-bit addressing keeps them; the seam's points after a loop.
TEST_F(GusMemory, SixteenBitSamplesKeptWholeStayInsideOneBank) {
  std::vector<std::int16_t> points;
  for (int i = 0; i < 200; ++i) points.push_back(static_cast<std::int16_t>(i * 300 - 30000));
  auto word = [&](std::uint32_t a) { return static_cast<std::int16_t>(devices::DramPeek(a) | devices::DramPeek(a + 1) << 8); };

  hooks::sampleCursor = 0x40000 - 101;  // odd, and too near the bank's end
  const hooks::Sample oneShot = StoreWide(1, points);
  EXPECT_TRUE(oneShot.wide);
  EXPECT_EQ(hooks::SampleAddress[1], 0x40000u);
  for (std::uint32_t i : {0u, 1u, 199u}) EXPECT_EQ(word(0x40000 + 2 * i), points[i]) << i;
  for (std::uint32_t i = 200; i < 203; ++i) EXPECT_EQ(word(0x40000 + 2 * i), 0) << i;
  EXPECT_EQ(hooks::sampleCursor, 0x40000u + 400 + 4);
  EXPECT_EQ(lastFilePos, 400u);

  hooks::sampleCursor = 1001;
  StoreWide(2, points, hooks::kForwardLoop, 50, 150);
  EXPECT_EQ(hooks::SampleAddress[2], 1002u);
  EXPECT_EQ(word(1002 + 2 * 150), points[50]);
  EXPECT_EQ(word(1002 + 2 * 151), points[50]);
  StoreWide(3, points, hooks::kPingPongLoop, 50, 150);
  const std::uint32_t a = hooks::SampleAddress[3];
  EXPECT_EQ(word(a + 2 * 150), points[149]);  // back and forth: its last point again
  EXPECT_EQ(word(a + 2 * 151), points[149]);

  // Longer than a bank: kept at 8 bits, the high bytes, where the card addresses it all.
  const hooks::Sample large = StoreWide(4, std::vector<std::int16_t>(140000, 0x1234));
  EXPECT_FALSE(large.wide);
  EXPECT_EQ(devices::DramPeek(hooks::SampleAddress[4] + 1000), 0x12);
}

TEST_F(GusMemory, SamplesBeyondTheCardsMemoryStaySilent) {
  hooks::sampleCursor = devices::kGusMemoryBytes - 300;
  Store(1, Ramp(200), 0);  // fits: 200 bytes and 3 after them
  EXPECT_EQ(hooks::SampleAddress[1], devices::kGusMemoryBytes - 300);
  EXPECT_FALSE(devices::GusMemoryOverflowed());
  Store(2, Ramp(200), 0);  // does not fit
  EXPECT_TRUE(devices::GusMemoryOverflowed());
  EXPECT_EQ(hooks::SampleAddress[2], 0u);
  EXPECT_EQ(player::song.instruments[2].length, 0);
  EXPECT_EQ(lastFilePos, 200u);  // read past all the same
  Store(3, Ramp(2), 0);           // the rest of the song stays silent too
  EXPECT_EQ(hooks::SampleAddress[3], 0u);
  EXPECT_EQ(player::song.instruments[3].length, 0);
  EXPECT_EQ(hooks::sampleCursor, devices::kGusMemoryBytes - 300 + 202);
  // Nothing wrapped to the start of memory.
  EXPECT_EQ(Bytes(0, 32), std::vector<std::uint8_t>(32, 0));
  const std::string notice = "Not enough UltraSound memory: some instruments stay silent";
  const std::size_t first = host.console.find(notice);
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(host.console.find(notice, first + 1), std::string::npos);  // said once
  // The next load starts afresh.
  hooks::sampleCursor = 16;
  Store(1, Ramp(200), 0);
  EXPECT_FALSE(devices::GusMemoryOverflowed());
  EXPECT_EQ(hooks::SampleAddress[1], 16u);
}

}  // namespace
