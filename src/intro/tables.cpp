#include "intro/tables.h"

// Placeholder until the tables land.
namespace intro {

std::int16_t SineTable[257];
std::int16_t LensMap[80][80];

void Precalculate() {}

}  // namespace intro
