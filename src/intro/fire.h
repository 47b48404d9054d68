// The fire along the bottom of the work buffer.
#pragma once
#include <cstdint>

namespace intro {

extern std::uint32_t fireSeed;  // the generator's state, 0 at program start

void FireSeed(int xFrom, int xTo, int row);
void FireStep(int xFrom, int xTo, int yFrom, int yTo);
void FireFadeOut();

}  // namespace intro
