#include "player/patternstore.h"

// Placeholder until the heap backend lands.
namespace player {

PatternStore patternStore{};
std::uint16_t patternSize = 0;

void InstallHeapStore() {}

}  // namespace player
