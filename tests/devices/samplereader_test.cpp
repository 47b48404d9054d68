// Reading sample data as one byte per point: 8-bit as it is, 16-bit by its high bytes,
// stereo by its left block.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "devices/samplereader.h"
#include "hooks/output.h"
#include "pc/machine.h"
#include "pc/runtime.h"
#include "scratch_dir.h"

namespace {

namespace fs = std::filesystem;

// Each test gets a newly powered-on machine whose drive is an empty scratch directory. The null
// second argument to PowerOn leaves the machine without a host to hand audio to, as these tests
// only read files.
class SampleReader : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = devicetest::FreshDirectory("samples");
    pc::MachineConfig config;
    config.directory = dir.string();
    pc::PowerOn(config, nullptr);
  }
  void TearDown() override { fs::remove_all(dir); }
  // The stream is a temporary, so it is flushed and closed when the statement ends, before a test
  // opens the file through pc::rt. Opening it again truncates, so each pass of a loop starts from
  // its own bytes alone.
  void Write(const std::vector<std::uint8_t>& bytes) {
    std::ofstream(dir / "sample.dat", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  fs::path dir;
};

TEST_F(SampleReader, FormatFromInstrumentFlags) {
  EXPECT_EQ(devices::SampleFormatOf(0).bytesPerPoint, 1);
  EXPECT_EQ(devices::SampleFormatOf(1).bytesPerPoint, 1);                      // loop
  // The size counts one channel's point, so the stereo flag does not double it.
  EXPECT_EQ(devices::SampleFormatOf(devices::kSampleStereo).bytesPerPoint, 1);  // left block first
  EXPECT_EQ(devices::SampleFormatOf(devices::kSample16Bit | 1).bytesPerPoint, 2);
}

TEST_F(SampleReader, PointsBecomeBytes) {
  struct Case {
    const char* what;
    std::uint8_t flags;
  };
  const Case cases[] = {{"8-bit mono", 0}, {"16-bit mono", 4}, {"8-bit stereo", 2}, {"16-bit stereo", 6}};
  const std::uint32_t points = 3000;  // more than one chunk of 16-bit words
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    devices::SampleFormatInfo format = devices::SampleFormatOf(c.flags);
    std::vector<std::uint8_t> file;
    // The left block is written whole before the right one. The right is filled with EEh, so a
    // reader that mixed or interleaved the sides would break the i * 3 sequence.
    for (int side = 0; side < ((c.flags & 2) != 0 ? 2 : 1); ++side) {
      for (std::uint32_t i = 0; i < points; ++i) {
        std::uint8_t value = static_cast<std::uint8_t>(side == 0 ? i * 3 : 0xEE);
        // The low byte is the complement of the high one, so the two always differ and taking the
        // wrong one fails at once: point 1 is stored as FCh 03h and must come out as 03h.
        if (format.bytesPerPoint == 2) file.push_back(static_cast<std::uint8_t>(~value));  // low byte
        file.push_back(value);
      }
    }
    file.push_back(0x5A);  // what follows the sample
    Write(file);
    pc::rt::File f;
    pc::rt::Reset(f, "sample.dat");
    std::vector<std::uint8_t> out(points + 1, 0xCC);
    devices::ReadSampleBytes(f, out.data(), 1000, format);  // in parts, as the stores read
    devices::ReadSampleBytes(f, out.data() + 1000, points - 1000, format);
    for (std::uint32_t i = 0; i < points; ++i) ASSERT_EQ(out[i], static_cast<std::uint8_t>(i * 3)) << i;
    EXPECT_EQ(out[points], 0xCC);  // exactly count bytes written
    // The position stops after the left block, at 3000 or 6000 bytes, with the right block and the
    // trailing byte unread.
    EXPECT_EQ(pc::rt::FilePos(f), points * format.bytesPerPoint);
    pc::rt::Close(f);
  }
}

// XM's encodings: differences from the point before, 8 or 16 bits (IT's 16-bit ones also
// high byte first), and ModPlug's 4-bit ADPCM; read in parts, odd ones included, the
// decoder going on where it stopped.
TEST_F(SampleReader, DifferencesBecomePoints) {
  std::vector<std::int16_t> points;
  // The products wrap at 65536, so after the first point every 16-bit difference is 7919 (1EEFh),
  // even where the signed value falls from 30584 to -27033.
  for (int i = 0; i < 2501; ++i) points.push_back(static_cast<std::int16_t>((i * 7919) % 65536 - 32768));
  struct Case {
    const char* what;
    bool sixteenBit;
    bool wide;
    bool bigEndian = false;
  };
  for (const Case& c : {Case{"8-bit", false, false}, Case{"16-bit kept whole", true, true},
                        Case{"16-bit by the high byte", true, false}, Case{"16-bit high byte first", true, true, true},
                        Case{"16-bit high byte first, by it", true, false, true}}) {
    SCOPED_TRACE(c.what);
    std::vector<std::uint8_t> file;
    std::int16_t before = 0;
    for (std::int16_t p : points) {
      // The 8-bit case keeps the low byte of each point, so its differences wrap at 256.
      const std::int16_t value = c.sixteenBit ? p : static_cast<std::int8_t>(p);
      const auto delta = static_cast<std::uint16_t>(value - before);
      before = value;
      if (c.bigEndian) file.push_back(static_cast<std::uint8_t>(delta >> 8));
      file.push_back(static_cast<std::uint8_t>(delta));
      if (c.sixteenBit && !c.bigEndian) file.push_back(static_cast<std::uint8_t>(delta >> 8));
    }
    Write(file);
    hooks::Sample sample{};
    sample.flags = c.sixteenBit ? devices::kSample16Bit : 0;
    sample.encoding = hooks::kDeltaPoints;
    sample.wide = c.wide;
    sample.bigEndian = c.bigEndian;
    devices::SampleFormatInfo format = devices::SampleFormatOf(sample);
    // This is the width in the output, not in the file: a 16-bit point kept by its high byte takes
    // two file bytes and stores one.
    const std::uint32_t width = devices::StoredBytes(format);
    EXPECT_EQ(width, c.wide ? 2u : 1u);
    pc::rt::File f;
    pc::rt::Reset(f, "sample.dat");
    std::vector<std::uint8_t> out(points.size() * width);
    devices::ReadSampleBytes(f, out.data(), 1001, format);
    // The same format object goes to both calls, and the second must continue the running sum:
    // starting again from zero would shift every point after the first 1001.
    devices::ReadSampleBytes(f, out.data() + 1001 * width, static_cast<std::uint32_t>(points.size() - 1001), format);
    for (std::size_t i = 0; i < points.size(); ++i) {
      const std::int16_t p = c.sixteenBit ? points[i] : static_cast<std::int8_t>(points[i]);
      if (c.wide) {
        // Wide points come out low byte first, whichever order the file had.
        ASSERT_EQ(static_cast<std::int16_t>(out[2 * i] | out[2 * i + 1] << 8), p) << i;
      } else {
        // The sum must be kept in 16 bits and cut afterwards. Points 8000h, 9EEFh, BDDEh give 80h,
        // 9Eh, BDh, while adding only the high bytes of the differences would give BCh for the
        // third.
        ASSERT_EQ(static_cast<std::int8_t>(out[i]), c.sixteenBit ? static_cast<std::int8_t>(p >> 8) : p) << i;
      }
    }
    EXPECT_EQ(pc::rt::FilePos(f), file.size());
    pc::rt::Close(f);
  }
}

TEST_F(SampleReader, AdpcmNibblesThroughTheirTable) {
  const std::int8_t table[16] = {0, 1, 2, 4, 8, 16, 32, 64, -1, -2, -4, -8, -16, -32, -48, -64};
  // The table leads the file, and the packed points follow it.
  std::vector<std::uint8_t> file(table, table + 16);
  std::vector<std::int8_t> expected;
  std::int8_t value = 0;
  for (int i = 0; i < 21; ++i) {  // 11 bytes for 21 points: the last high nibble unused
    const int low = i * 5 % 16;
    const int high = (i * 3 + 1) % 16;
    // The low nibble is the earlier point. The second byte is 45h: entry 5 adds 16 and entry 4
    // adds 8, taking the value from 1 to 17 and then 25.
    file.push_back(static_cast<std::uint8_t>(low | high << 4));
    value = static_cast<std::int8_t>(value + table[low]);
    expected.push_back(value);
    value = static_cast<std::int8_t>(value + table[high]);
    expected.push_back(value);
  }
  // The 21 bytes hold 42 nibbles; dropping one point makes the count odd, so the last byte is only
  // half used.
  expected.resize(41);
  Write(file);
  hooks::Sample sample{};
  sample.encoding = hooks::kAdpcmPoints;
  devices::SampleFormatInfo format = devices::SampleFormatOf(sample);
  EXPECT_EQ(devices::FileBytes(format, 41), 16u + 21u);
  pc::rt::File f;
  pc::rt::Reset(f, "sample.dat");
  std::vector<std::uint8_t> out(41);
  // The seventh point is the low nibble of the fourth packed byte, so the next call has to begin
  // with that byte's high nibble.
  devices::ReadSampleBytes(f, out.data(), 7, format);  // ends inside a byte
  devices::ReadSampleBytes(f, out.data() + 7, 34, format);
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(static_cast<std::int8_t>(out[i]), expected[i]) << i;
  pc::rt::Close(f);
}

TEST_F(SampleReader, FileEndingEarlyIsError100) {
  // 101 bytes are 50 whole 16-bit points and half of another, one byte short of the 51 asked for.
  Write(std::vector<std::uint8_t>(101, 0));
  // The read error ends the emulated program, so the read runs inside RunProgram, which returns
  // the exit code to the test.
  const int code = pc::rt::RunProgram([] {
    pc::rt::File f;
    pc::rt::Reset(f, "sample.dat");
    std::uint8_t out[64];
    devices::SampleFormatInfo format = devices::SampleFormatOf(devices::kSample16Bit);
    devices::ReadSampleBytes(f, out, 51, format);
  });
  EXPECT_EQ(code, pc::rt::kDiskReadError);
}

}  // namespace
