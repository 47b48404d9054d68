// Reading sample data as one byte per point: 8-bit as it is, 16-bit by its high bytes,
// stereo by its left block.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "devices/samplereader.h"
#include "pc/machine.h"
#include "pc/runtime.h"

namespace {

namespace fs = std::filesystem;

// Builds sample files with known contents on an emulated machine's DOS drive and checks what the
// reader makes of them. Each test gets a directory named after itself, powers the machine on with
// it, writes sample.dat there from the host side and opens it again through the runtime's own file
// calls.
class SampleReader : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() /
          (std::string("zq-samples-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir);
    pc::MachineConfig config;
    config.directory = dir.string();
    pc::PowerOn(config, nullptr);
  }
  void TearDown() override { fs::remove_all(dir); }
  void Write(const std::vector<std::uint8_t>& bytes) {
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // a test opens the file.
    std::ofstream(dir / "sample.dat", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  fs::path dir;
};

TEST_F(SampleReader, FormatFromInstrumentFlags) {
  EXPECT_EQ(devices::SampleFormatOf(0).bytesPerPoint, 1);
  EXPECT_EQ(devices::SampleFormatOf(1).bytesPerPoint, 1);                      // loop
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
    const devices::SampleFormatInfo format = devices::SampleFormatOf(c.flags);
    std::vector<std::uint8_t> file;
    for (int side = 0; side < ((c.flags & 2) != 0 ? 2 : 1); ++side) {
      for (std::uint32_t i = 0; i < points; ++i) {
        // Left values wrap at 256 (point 100 gives 300, stored as 44); the constant right block
        // shows up if the two sides get mixed.
        std::uint8_t value = static_cast<std::uint8_t>(side == 0 ? i * 3 : 0xEE);
        // The complement differs from the high byte at every point, so a reader taking the wrong
        // half fails at once.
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
    // Continues where the first call left the file, at byte 1000 or, for 16-bit data, byte 2000.
    devices::ReadSampleBytes(f, out.data() + 1000, points - 1000, format);
    for (std::uint32_t i = 0; i < points; ++i) ASSERT_EQ(out[i], static_cast<std::uint8_t>(i * 3)) << i;
    EXPECT_EQ(out[points], 0xCC);  // exactly count bytes written
    // 3000 or 6000: a stereo sample's right block is left unread.
    EXPECT_EQ(pc::rt::FilePos(f), points * format.bytesPerPoint);
    pc::rt::Close(f);
  }
}

TEST_F(SampleReader, FileEndingEarlyIsError100) {
  // 51 points of 16 bits need 102 bytes, so the last word is one byte short.
  Write(std::vector<std::uint8_t>(101, 0));
  const int code = pc::rt::RunProgram([] {
    pc::rt::File f;
    pc::rt::Reset(f, "sample.dat");
    std::uint8_t out[64];
    devices::ReadSampleBytes(f, out, 51, devices::SampleFormatOf(devices::kSample16Bit));
  });
  EXPECT_EQ(code, pc::rt::kDiskReadError);
}

}  // namespace
