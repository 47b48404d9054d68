// The trace channel: events the system's code and the machine emit (`scene 3`,
// `mode 13h`, `exit 0`). The host writes them as `MS EVENT ARGS...`; tracing changes
// nothing of the program's behaviour.
#pragma once
#include <string_view>

namespace pc {

void Trace(std::string_view event);

}  // namespace pc
