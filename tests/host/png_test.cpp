#include "host/png.h"

#include <gtest/gtest.h>

#include "fixtures.h"

namespace host {
namespace {

TEST(Png, ReadsBackPixelForPixel) {
  hosttest::ScratchDir dir;
  const std::vector<std::uint32_t> pixels = {0xFF0000, 0x00FF00, 0x0000FF, 0x000000, 0xFFFFFF, 0x123456};
  std::string error;
  ASSERT_TRUE(WritePng(dir / "f.png", pixels, 3, 2, error)) << error;
  std::vector<std::uint32_t> back;
  int w = 0, h = 0;
  ASSERT_TRUE(hosttest::ReadPng(dir / "f.png", back, w, h));
  EXPECT_EQ(w, 3);
  EXPECT_EQ(h, 2);
  EXPECT_EQ(back, pixels);
}

TEST(Png, RefusesMissingPixelsAndUnwritablePaths) {
  hosttest::ScratchDir dir;
  std::string error;
  EXPECT_FALSE(WritePng(dir / "short.png", std::vector<std::uint32_t>(5), 3, 2, error));
  EXPECT_FALSE(WritePng(dir / "none/f.png", std::vector<std::uint32_t>(6), 3, 2, error));
  EXPECT_NE(error.find("none/f.png"), std::string::npos);
}

}  // namespace
}  // namespace host
