// The memory services as they are when the program starts: no XMS store installed, no EMS
// status (tests and benchmarks run the program more than once in a process).
#pragma once

namespace memory {

void ResetMemoryServices();

}  // namespace memory
