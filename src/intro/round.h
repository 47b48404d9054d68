// The intro's floating-point results become integers one way: the nearest, halves away
// from zero.
#pragma once
#include <cmath>

namespace intro {

inline int Round(double value) { return static_cast<int>(std::lround(value)); }

}  // namespace intro
