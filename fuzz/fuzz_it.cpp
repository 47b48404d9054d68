// The IT loader: any bytes that begin with "IMPM" load or fail cleanly, with
// their samples decoded into the UltraSound's memory.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::WriteModuleWithId(data, size, "IMPM");
  fuzz::RunOnMachine(fuzz::LoadAndFreeOnDetectedCard, {{"ULTRASND", "240,3,3,11,5"}});
  return 0;
}
