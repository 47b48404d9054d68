/*
 * Defines the tick state, zero and null until the player registers.
 */
#include "hooks/ticks.h"

namespace hooks {

TickPacing pacing{};
PlayerTicks playerTicks{};
void (*heardObserver)(std::int64_t when) = nullptr;

}  // namespace hooks
