#include "hooks/ticks.h"

namespace hooks {

TickPacing pacing{};
PlayerTicks playerTicks{};

}  // namespace hooks
