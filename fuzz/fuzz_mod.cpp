// The MOD loader: any bytes as "tunedata.mod" load or fail cleanly.
#include <cstring>
#include <vector>

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> file(data, data + size);
  // Keep the input on the MOD path: no "SCRM" at offset 44.
  if (file.size() >= 48 && std::memcmp(file.data() + 44, "SCRM", 4) == 0) file[44] = 'X';
  fuzz::WriteScratchFile("tunedata.mod", file.data(), file.size());
  fuzz::RunOnMachine(fuzz::LoadAndFree);
  return 0;
}
