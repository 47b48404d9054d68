/*
 * Stamps events with the emulated time for the current host, if any.
 */
#include "pc/trace.h"

#include "pc/machine.h"
#include "pc/time.h"

namespace pc {

void Trace(std::string_view event) {
  if (Host* host = CurrentHost()) host->OnTrace(Now(), event);
}

}  // namespace pc
