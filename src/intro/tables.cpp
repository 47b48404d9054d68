#include "intro/tables.h"

#include <cmath>
#include <cstring>
#include <numbers>

#include "intro/round.h"
#include "pc/console.h"

namespace intro {

std::int16_t SineTable[257];
std::int16_t LensMap[80][80];

namespace {

constexpr int kBarRow = 4;
constexpr int kBarFirstPlace = 13;  // the column of the first place inside the brackets
constexpr double kSweepStep = 0.025;

}  // namespace

void Precalculate() {
  constexpr double pi = std::numbers::pi;
  pc::con::GotoXY(1, kBarRow);
  pc::con::WriteLn("Calculating[    ]");

  for (int i = 0; i <= 256; ++i) {
    SineTable[i] = static_cast<std::int16_t>(Round(std::sin((i / 64.0) * pi) * 60.0));
  }

  // The front half of an ellipsoid (half-axes 40 across, 24 down, 40 deep) projected onto
  // the 80x80 square: the displacement grows from 0 at the nearest point to 20 at the rim.
  std::memset(LensMap, 0, sizeof LensMap);
  for (double a = pi; a > 0; a -= kSweepStep) {
    int x = 0;
    for (double b = pi; b > 0; b -= kSweepStep) {
      x = Round(std::cos(a) * 40.0 * std::sin(b)) + 40;
      const int y = Round(std::cos(b) * 24.0) + 40;
      const int z = Round(std::sin(a) * 40.0 * std::sin(b));
      // x reaches 80 next to a = 0; the square has no such column.
      if (x >= 0 && x < 80 && y >= 0 && y < 80) {
        LensMap[x][y] = static_cast<std::int16_t>((40 - z) / 2);
      }
    }
    // Progress: the last point's x picks one of the four places of the bar.
    const int place = x + 1 - 40;
    if (place >= 0 && place <= 3) {
      pc::con::GotoXY(kBarFirstPlace + place, kBarRow);
      pc::con::Write(".");
    }
  }
}

}  // namespace intro
