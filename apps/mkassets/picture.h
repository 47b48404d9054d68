// The intro's picture: a 320x200 scene painted in 256 palette colours.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace mkassets {

constexpr int kPictureWidth = 320;
constexpr int kPictureHeight = 200;

struct IndexedImage {
  std::vector<uint8_t> pixels;         // row by row, kPictureWidth per row
  std::array<uint8_t, 768> palette{};  // red, green, blue per entry, 8 bits each
};

// The scene: a synthwave sunset — stars over a violet sky, a striped sun sinking behind
// two ranges of mountains, a glowing perspective grid on the plain, and the group's name
// "ZQ" in big chrome letters with a caption.
IndexedImage PaintPicture();

}  // namespace mkassets
