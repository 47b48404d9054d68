// The drivers' records as they are when the program starts: no device configured, nothing
// allocated, no sample stored (tests and benchmarks run the program more than once in a
// process; the machine's memory is reset with the machine).
#pragma once

namespace devices {

void ResetDevices();

}  // namespace devices
