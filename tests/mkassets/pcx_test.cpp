#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "pcxwriter.h"
#include "picture.h"

namespace mkassets {
namespace {

uint16_t Le16(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}

// Decodes one line's worth of pixels the way a PCX reader does; returns the position
// after the line, or 0 when a run crosses the line's end.
size_t DecodeLine(const std::vector<uint8_t>& in, size_t at, size_t width, std::vector<uint8_t>& out) {
  size_t done = 0;
  while (done < width) {
    if (at >= in.size()) return 0;
    uint8_t b = in[at++];
    size_t count = 1;
    if (b >= 0xC0) {
      count = b & 0x3F;
      b = in.at(at++);
    }
    if (done + count > width) return 0;
    out.insert(out.end(), count, b);
    done += count;
  }
  return at;
}

TEST(PcxLine, RunsAndLiterals) {
  struct Case {
    const char* what;
    std::vector<uint8_t> pixels;
    std::vector<uint8_t> code;
  };
  const Case cases[] = {
      {"single byte below C0h stands for itself", {0x07}, {0x07}},
      {"literal BFh", {0xBF}, {0xBF}},
      {"single byte at C0h or above is a run of one", {0xC0, 0xFF}, {0xC1, 0xC0, 0xC1, 0xFF}},
      {"two equal bytes are a run", {5, 5}, {0xC2, 5}},
      {"runs stop at 63", std::vector<uint8_t>(64, 9), {0xFF, 9, 9}},
      {"mixed", {1, 1, 1, 2, 0xD0, 0xD0}, {0xC3, 1, 2, 0xC2, 0xD0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EncodePcxLine(c.pixels.data(), c.pixels.size()), c.code) << c.what;
  }
}

class PcxFile : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    image_ = new IndexedImage(PaintPicture());
    file_ = new std::vector<uint8_t>(EncodePcx(*image_));
  }
  static void TearDownTestSuite() {
    delete image_;
    delete file_;
  }
  static IndexedImage* image_;
  static std::vector<uint8_t>* file_;
};

IndexedImage* PcxFile::image_ = nullptr;
std::vector<uint8_t>* PcxFile::file_ = nullptr;

TEST_F(PcxFile, HeaderFields) {
  const std::vector<uint8_t>& f = *file_;
  ASSERT_GT(f.size(), 128u + 769u);
  EXPECT_EQ(f[0], 10) << "manufacturer";
  EXPECT_EQ(f[1], 5) << "version";
  EXPECT_EQ(f[2], 1) << "encoding";
  EXPECT_EQ(f[3], 8) << "bits per pixel";
  EXPECT_EQ(Le16(f, 4), 0);
  EXPECT_EQ(Le16(f, 6), 0);
  EXPECT_EQ(Le16(f, 8), 319);
  EXPECT_EQ(Le16(f, 10), 199);
  EXPECT_EQ(f[65], 1) << "planes";
  EXPECT_EQ(Le16(f, 66), 320) << "bytes per line";
  EXPECT_EQ(Le16(f, 68), 1) << "palette info";
}

// Every line decodes to exactly 320 pixels without a run crossing into the next, the
// pixels equal the painted image, and 0Ch and the palette follow the last line.
TEST_F(PcxFile, DecodesBackToThePaintedImage) {
  const std::vector<uint8_t>& f = *file_;
  std::vector<uint8_t> pixels;
  size_t at = 128;
  for (int y = 0; y < kPictureHeight; ++y) {
    at = DecodeLine(f, at, kPictureWidth, pixels);
    ASSERT_NE(at, 0u) << "line " << y;
  }
  EXPECT_EQ(pixels, image_->pixels);
  ASSERT_EQ(f.size(), at + 769);
  EXPECT_EQ(f[at], 0x0C);
  EXPECT_TRUE(std::equal(image_->palette.begin(), image_->palette.end(), f.begin() + static_cast<long>(at) + 1));
}

// The intro reads the whole file into a 64000-byte buffer.
TEST_F(PcxFile, FitsThePictureBuffer) { EXPECT_LE(file_->size(), 64000u); }

}  // namespace
}  // namespace mkassets
