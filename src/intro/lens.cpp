#include "intro/lens.h"

#include "intro/globals.h"
#include "intro/tables.h"

namespace intro {
namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 200;
constexpr int kLensSize = 80;

bool OnFrame(int x, int y) { return x >= 0 && x < kWidth && y >= 0 && y < kHeight; }

}  // namespace

// Columns go left to right and a source column is never left of its target, so every
// pixel read is still the undistorted picture.
void LensApply(int x0, int y0) {
  std::uint8_t* b = WorkBuffer;
  for (int dx = 0; dx < kLensSize; ++dx) {
    const int x = x0 + dx;
    const std::int16_t* column = LensMap[dx];
    for (int dy = 0; dy < kLensSize; ++dy) {
      const int d = column[dy];
      // d = 0 leaves the pixel as it is; that also keeps the rows below the frame, which
      // the square may cover, untouched.
      if (d == 0) continue;
      const int y = y0 + dy;
      if (!OnFrame(x, y) || !OnFrame(x + d, y - d)) continue;
      b[y * kWidth + x] = b[(y - d) * kWidth + x + d];
    }
  }
}

}  // namespace intro
