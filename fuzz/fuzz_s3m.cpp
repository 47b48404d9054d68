// The S3M loader: any bytes with "SCRM" at offset 44 load or fail cleanly.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::WriteModuleWithId(data, size, "SCRM", 44);
  fuzz::RunOnMachine(fuzz::LoadAndFree);
  return 0;
}
