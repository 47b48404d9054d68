#include "intro/lens.h"

// Placeholder until the lens lands.
namespace intro {

void LensApply(int, int) {}

}  // namespace intro
