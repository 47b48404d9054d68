// The lens scene's precalculated tables, built behind the progress bar.
#pragma once
#include <cstdint>

namespace intro {

extern std::int16_t SineTable[257];
extern std::int16_t LensMap[80][80];  // [dx][dy]

void Precalculate();

}  // namespace intro
