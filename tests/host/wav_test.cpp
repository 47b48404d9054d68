#include "host/wav.h"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <cstring>
#include <fstream>

#include "fixtures.h"

namespace host {
namespace {

TEST(Wav, HeaderFieldsAreExact) {
  const std::uint8_t expected[kWavHeaderBytes] = {
      'R', 'I', 'F', 'F', 76, 0, 0, 0,             // 36 + 40 data bytes
      'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
      16, 0, 0, 0, 1, 0, 2, 0,                     // fmt size, PCM, 2 channels
      0x44, 0xAC, 0, 0, 0x10, 0xB1, 2, 0,          // 44100 Hz, 176400 bytes/s
      4, 0, 16, 0, 'd', 'a', 't', 'a',             // block align, bits
      40, 0, 0, 0};
  auto h = WavHeader(44'100, 2, 10);
  EXPECT_EQ(std::memcmp(h.data(), expected, kWavHeaderBytes), 0);

  auto mono = WavHeader(22'050, 1, 3);
  EXPECT_EQ(mono[22], 1);
  EXPECT_EQ(mono[28] | mono[29] << 8 | mono[30] << 16, 44'100);  // bytes per second
  EXPECT_EQ(mono[32], 2);                                         // block align
  EXPECT_EQ(mono[40], 6);                                         // data bytes
}

TEST(Wav, WriterPatchesSizesAndKeepsSamplesLittleEndian) {
  hosttest::ScratchDir dir;
  WavWriter w;
  std::string error;
  ASSERT_TRUE(w.Open(dir / "s.wav", 8000, 2, error)) << error;
  const std::int16_t samples[] = {1, -1, 0x1234, -32768, 32767, 0};
  w.Write(samples, 3);
  ASSERT_TRUE(w.Close());
  std::string file = hosttest::ReadFile(dir / "s.wav");
  auto header = WavHeader(8000, 2, 3);
  ASSERT_EQ(file.size(), kWavHeaderBytes + 12);
  EXPECT_EQ(std::memcmp(file.data(), header.data(), kWavHeaderBytes), 0);
  const unsigned char data[] = {1, 0, 0xFF, 0xFF, 0x34, 0x12, 0x00, 0x80, 0xFF, 0x7F, 0, 0};
  EXPECT_EQ(std::memcmp(file.data() + kWavHeaderBytes, data, sizeof data), 0);
}

// A descriptor the writer cannot own from its start (a file appended to, as ">>" opens
// it) keeps what it held: the stream goes after it, with a header of "as long as the
// stream" sizes, and nothing is patched or cut.
TEST(Wav, AnAppendedFileKeepsWhatItHeld) {
  hosttest::ScratchDir dir;
  const std::string path = dir / "log.txt";
  { std::ofstream(path) << "earlier lines\n"; }
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(fd, 0);
  WavWriter w;
  w.Adopt(fd, "stdout", 8000, 1);
  const std::int16_t samples[] = {5, -5, 7};
  w.Write(samples, 3);
  ASSERT_TRUE(w.Close());
  const std::string file = hosttest::ReadFile(path);
  ASSERT_EQ(file.size(), 14 + kWavHeaderBytes + 6);
  EXPECT_EQ(file.substr(0, 14), "earlier lines\n");
  auto header = WavHeader(8000, 1, 0);
  std::memset(header.data() + 4, 0xFF, 4);
  std::memset(header.data() + 40, 0xFF, 4);
  EXPECT_EQ(file.compare(14, kWavHeaderBytes, reinterpret_cast<const char*>(header.data()), kWavHeaderBytes), 0);
}

TEST(Wav, StereoFileBecomesMonoFromItsLeftChannel) {
  hosttest::ScratchDir dir;
  WavWriter w;
  std::string error;
  ASSERT_TRUE(w.Open(dir / "m.wav", 44'100, 2, error));
  // More frames than one pass of the in-place copy takes.
  constexpr std::size_t kFrames = 40'000;
  std::vector<std::int16_t> samples(kFrames * 2);
  for (std::size_t i = 0; i < kFrames; ++i) {
    samples[i * 2] = static_cast<std::int16_t>(i % 30'000);
    samples[i * 2 + 1] = -7;
  }
  w.Write(samples.data(), kFrames);
  ASSERT_TRUE(w.Close(true));
  hosttest::Wav wav;
  ASSERT_TRUE(hosttest::ReadWav(dir / "m.wav", wav));
  EXPECT_EQ(wav.channels, 1);
  EXPECT_EQ(wav.rate, 44'100u);
  ASSERT_EQ(wav.samples.size(), kFrames);
  for (std::size_t i = 0; i < kFrames; ++i) ASSERT_EQ(wav.samples[i], static_cast<std::int16_t>(i % 30'000)) << i;
}

TEST(Wav, UnwritablePathIsReported) {
  WavWriter w;
  std::string error;
  EXPECT_FALSE(w.Open("/nonexistent-dir/x.wav", 44'100, 2, error));
  EXPECT_NE(error.find("/nonexistent-dir/x.wav"), std::string::npos);
}

}  // namespace
}  // namespace host
