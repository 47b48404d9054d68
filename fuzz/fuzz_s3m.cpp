// The S3M loader: any bytes with "SCRM" at offset 44 load or fail cleanly.
#include <cstring>
#include <vector>

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> file(data, data + size);
  if (file.size() < 48) file.resize(48, 0);
  std::memcpy(file.data() + 44, "SCRM", 4);
  fuzz::WriteScratchFile("tunedata.mod", file.data(), file.size());
  fuzz::RunOnMachine(fuzz::LoadAndFree);
  return 0;
}
