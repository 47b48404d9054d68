#include "hooks/ticks.h"

namespace hooks {

TickPacing pacing{};

}  // namespace hooks
