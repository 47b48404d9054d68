#include "intro/fire.h"

#include "intro/display.h"
#include "intro/globals.h"
#include "intro/intro.h"
#include "pc/ports.h"

namespace intro {

std::uint32_t fireSeed = 0;

namespace {

constexpr int kRowBytes = 320;
constexpr std::uint32_t kSeedRange = 110;

// A linear congruential draw scaled to 0 .. n - 1 by the top of the 64-bit product.
std::uint8_t Random(std::uint32_t n) {
  fireSeed = fireSeed * 134775813u + 1u;
  return static_cast<std::uint8_t>((std::uint64_t{fireSeed} * n) >> 32);
}

}  // namespace

void FireSeed(int xFrom, int xTo, int row) {
  std::uint8_t* b = WorkBuffer + row * kRowBytes;
  for (int x = xFrom; x <= xTo; ++x) b[x] = Random(kSeedRange);
}

// In place, rows upwards from yFrom: each pixel becomes the cooled average of itself and
// the three below it. The linear addressing lets the row ends wrap into their neighbours.
void FireStep(int xFrom, int xTo, int yFrom, int yTo) {
  std::uint8_t* b = WorkBuffer;
  for (int y = yFrom; y <= yTo; ++y) {
    std::uint8_t* p = b + y * kRowBytes + xFrom;
    for (int x = xFrom; x <= xTo; ++x, ++p) {
      unsigned v = (unsigned{p[0]} + p[kRowBytes - 1] + p[kRowBytes] + p[kRowBytes + 1]) >> 2;
      if (v > 0) --v;
      *p = static_cast<std::uint8_t>(v);
    }
  }
}

void FireFadeOut() {
  for (int i = 0; i <= 63; ++i) {
    for (int c = 1; c <= 255; ++c) {
      pc::Out8(0x3C7, static_cast<std::uint8_t>(c));
      std::uint8_t rgb[3];
      for (std::uint8_t& v : rgb) {
        v = pc::In8(0x3C9);
        if (v > 0) --v;
      }
      SetDacColor(static_cast<std::uint8_t>(c), rgb[0], rgb[1], rgb[2]);
    }
    CheckEscape();
    FireSeed(0, 320, 200);
    FireStep(0, 320, 150, 200);
    WaitRetrace();
    ShowBuffer(WorkBuffer);
  }
}

}  // namespace intro
