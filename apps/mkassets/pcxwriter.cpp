#include "pcxwriter.h"

namespace mkassets {
namespace {

void Put16(std::vector<uint8_t>& out, size_t at, uint32_t value) {
  out[at] = static_cast<uint8_t>(value);
  out[at + 1] = static_cast<uint8_t>(value >> 8);
}

}  // namespace

std::vector<uint8_t> EncodePcxLine(const uint8_t* pixels, size_t count) {
  std::vector<uint8_t> out;
  size_t i = 0;
  while (i < count) {
    size_t run = 1;
    while (i + run < count && run < 63 && pixels[i + run] == pixels[i]) ++run;
    if (run > 1 || pixels[i] >= 0xC0) out.push_back(static_cast<uint8_t>(0xC0 | run));
    out.push_back(pixels[i]);
    i += run;
  }
  return out;
}

std::vector<uint8_t> EncodePcx(const IndexedImage& image) {
  std::vector<uint8_t> out(128, 0);
  out[0] = 10;  // ZSoft
  out[1] = 5;   // version 3.0 and later: 256-colour palette at the end
  out[2] = 1;   // run-length encoding
  out[3] = 8;   // bits per pixel and plane
  Put16(out, 4, 0);
  Put16(out, 6, 0);
  Put16(out, 8, kPictureWidth - 1);
  Put16(out, 10, kPictureHeight - 1);
  Put16(out, 12, 320);  // resolution in dots per inch, as painting programs of the time wrote
  Put16(out, 14, 200);
  out[65] = 1;  // planes
  Put16(out, 66, kPictureWidth);  // bytes per line
  Put16(out, 68, 1);              // palette info: colour
  for (int y = 0; y < kPictureHeight; ++y) {
    const std::vector<uint8_t> line =
        EncodePcxLine(&image.pixels[static_cast<size_t>(y) * kPictureWidth], kPictureWidth);
    out.insert(out.end(), line.begin(), line.end());
  }
  out.push_back(0x0C);
  out.insert(out.end(), image.palette.begin(), image.palette.end());
  return out;
}

}  // namespace mkassets
