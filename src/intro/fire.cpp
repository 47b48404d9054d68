#include "intro/fire.h"

// Placeholder until the fire lands.
namespace intro {

std::uint32_t fireSeed = 0;

void FireSeed(int, int, int) {}
void FireStep(int, int, int, int) {}
void FireFadeOut() {}

}  // namespace intro
