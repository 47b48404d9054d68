/*
 * Writes small indexed images with PngWriter and decodes them again with hosttest::ReadPng,
 * checking colours and size, reuse of one writer, replacement of an existing file, and the calls
 * that must fail.
 */
#include "host/png.h"

#include <gtest/gtest.h>

#include <array>

#include "fixtures.h"

namespace host {
namespace {

TEST(Png, ReadsBackPixelForPixelThroughItsPalette) {
  hosttest::ScratchDir dir;
  std::array<std::uint32_t, 256> palette{};
  palette[0] = 0x000000;
  palette[1] = 0xFF0000;
  palette[2] = 0x00FF00;
  palette[7] = 0x123456;
  palette[255] = 0xFFFFFF;
  // Two rows of three; the indices include both ends of the palette, 0 and 255.
  const std::vector<std::uint8_t> indices = {1, 2, 7, 0, 255, 1};
  PngWriter writer;
  std::string error;
  // The same writer twice: its compressor starts afresh for each file.
  for (const char* name : {"a.png", "b.png"}) {
    ASSERT_TRUE(writer.Write(dir / name, indices, 3, 2, palette, error)) << error;
    std::vector<std::uint32_t> back;
    int w = 0, h = 0;
    ASSERT_TRUE(hosttest::ReadPng(dir / name, back, w, h)) << name;
    EXPECT_EQ(w, 3);
    EXPECT_EQ(h, 2);
    EXPECT_EQ(back, (std::vector<std::uint32_t>{0xFF0000, 0x00FF00, 0x123456, 0x000000, 0xFFFFFF, 0xFF0000}));
  }
  // Equal pixels alone could hide a difference in the encoded bytes, so the files are compared as
  // well.
  EXPECT_EQ(hosttest::ReadFile(dir / "a.png"), hosttest::ReadFile(dir / "b.png"));
}

TEST(Png, AFileOfAnEarlierRecordingIsReplacedWhole) {
  hosttest::ScratchDir dir;
  std::array<std::uint32_t, 256> palette{};
  for (int c = 0; c < 256; ++c) palette[c] = static_cast<std::uint32_t>(c) * 0x010101u;
  // The larger image goes first, so the second write has to leave none of its 4096 pixels behind.
  std::vector<std::uint8_t> noise(64 * 64);
  for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<std::uint8_t>(i * 7919 % 251);
  PngWriter writer;
  std::string error;
  ASSERT_TRUE(writer.Write(dir / "f.png", noise, 64, 64, palette, error)) << error;
  // The trailing 2, 2 enlarge the one pixel to 2x2; index 3 is 3 * 0x010101 = 0x030303, read back
  // four times.
  ASSERT_TRUE(writer.Write(dir / "f.png", std::vector<std::uint8_t>{3}, 1, 1, palette, error, 2, 2)) << error;
  std::vector<std::uint32_t> back;
  int w = 0, h = 0;
  ASSERT_TRUE(hosttest::ReadPng(dir / "f.png", back, w, h));
  EXPECT_EQ(w, 2);
  EXPECT_EQ(h, 2);
  EXPECT_EQ(back, std::vector<std::uint32_t>(4, 0x030303));
}

TEST(Png, RefusesMissingPixelsAndUnwritablePaths) {
  hosttest::ScratchDir dir;
  const std::array<std::uint32_t, 256> palette{};
  PngWriter writer;
  std::string error;
  // 3x2 needs six indices and this has five; the next call has six but no directory to write into.
  EXPECT_FALSE(writer.Write(dir / "short.png", std::vector<std::uint8_t>(5), 3, 2, palette, error));
  EXPECT_FALSE(writer.Write(dir / "none/f.png", std::vector<std::uint8_t>(6), 3, 2, palette, error));
  EXPECT_NE(error.find("none/f.png"), std::string::npos);
}

}  // namespace
}  // namespace host
