// The hooks as they are when the program starts: empty tables, no voice requests, no
// pacing (tests and benchmarks run the program more than once in a process).
#pragma once

namespace hooks {

void ResetHooks();

}  // namespace hooks
