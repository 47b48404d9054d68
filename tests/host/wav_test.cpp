#include "host/wav.h"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <algorithm>
#include <cstring>
#include <vector>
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

// Sound beyond what RIFF's 32-bit sizes count makes the file RF64 when it is closed: the
// 64-bit sizes in a ds64 chunk, the sound after the larger header, byte for byte; up to
// the limit it stays RIFF. (The limit is made small here; it is 4 GB.)
TEST(Wav, SoundTooLongForRiffBecomesRf64) {
  hosttest::ScratchDir dir;
  std::vector<std::int16_t> samples(2 * 100'000);
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::int16_t>(i * 7);
  const std::string bytes(reinterpret_cast<const char*>(samples.data()), samples.size() * 2);
  struct Case {
    std::size_t frames;
    bool rf64;
  };
  constexpr std::uint64_t kLimit = 4 * 50'000;  // 50,000 stereo frames
  for (const Case c : {Case{50'000, false}, Case{50'001, true}, Case{100'000, true}}) {
    SCOPED_TRACE(c.frames);
    WavWriter w(kLimit);
    std::string error;
    ASSERT_TRUE(w.Open(dir / "long.wav", 44'100, 2, error)) << error;
    for (std::size_t done = 0; done < c.frames; done += 1000) {
      w.Write(samples.data() + done * 2, std::min<std::size_t>(1000, c.frames - done));
    }
    ASSERT_TRUE(w.Close());
    const std::string file = hosttest::ReadFile(dir / "long.wav");
    const std::size_t header = c.rf64 ? kRf64HeaderBytes : kWavHeaderBytes;
    ASSERT_EQ(file.size(), header + c.frames * 4);
    EXPECT_TRUE(file.substr(header) == bytes.substr(0, c.frames * 4));
    if (!c.rf64) {
      const auto riff = WavHeader(44'100, 2, static_cast<std::uint32_t>(c.frames));
      EXPECT_EQ(file.compare(0, kWavHeaderBytes, reinterpret_cast<const char*>(riff.data()), kWavHeaderBytes), 0);
      continue;
    }
    auto le = [&](std::size_t at, int size) {
      std::uint64_t v = 0;
      for (int i = size - 1; i >= 0; --i) v = v << 8 | static_cast<std::uint8_t>(file[at + static_cast<std::size_t>(i)]);
      return v;
    };
    EXPECT_EQ(file.substr(0, 4), "RF64");
    EXPECT_EQ(le(4, 4), 0xFFFFFFFFu);
    EXPECT_EQ(file.substr(8, 8), "WAVEds64");
    EXPECT_EQ(le(16, 4), 28u);
    EXPECT_EQ(le(20, 8), file.size() - 8);   // the RF64 chunk
    EXPECT_EQ(le(28, 8), c.frames * 4);      // the data chunk
    EXPECT_EQ(le(36, 8), c.frames);          // sample frames
    EXPECT_EQ(le(44, 4), 0u);
    const auto riff = WavHeader(44'100, 2, 0);  // "fmt " as in RIFF, then "data"
    EXPECT_EQ(file.compare(48, 28, reinterpret_cast<const char*>(riff.data() + 12), 28), 0);
    EXPECT_EQ(file.substr(72, 4), "data");
    EXPECT_EQ(le(76, 4), 0xFFFFFFFFu);
  }
}

TEST(Wav, UnwritablePathIsReported) {
  WavWriter w;
  std::string error;
  EXPECT_FALSE(w.Open("/nonexistent-dir/x.wav", 44'100, 2, error));
  EXPECT_NE(error.find("/nonexistent-dir/x.wav"), std::string::npos);
}

}  // namespace
}  // namespace host
