// mkassets: composes the intro's song and paints its picture, and writes them as
// tunedata.mod, tunedata.s3m (the same song as an S3M) and zq1.pcx into the directory
// named on the command line (the current directory by default).
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "composition.h"
#include "modwriter.h"
#include "pcxwriter.h"
#include "picture.h"
#include "s3mwriter.h"

namespace {

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  file.close();
  if (!file) {
    std::fprintf(stderr, "mkassets: cannot write %s\n", path.c_str());
    return false;
  }
  std::printf("%s: %zu bytes\n", path.c_str(), bytes.size());
  return true;
}

}  // namespace

constexpr const char* kUsage =
    "usage: mkassets [DIRECTORY]\n"
    "Composes the intro's song and paints its picture, and writes tunedata.mod,\n"
    "tunedata.s3m (the same song as an S3M) and zq1.pcx into DIRECTORY (default: the\n"
    "current directory).\n";

int main(int argc, char** argv) {
  const std::string arg = argc == 2 ? argv[1] : "";
  if (arg == "--help" || arg == "-h") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  // A name that starts with '-' is an option it does not know, not a directory.
  if (argc > 2 || (!arg.empty() && arg[0] == '-')) {
    std::fprintf(stderr, "%s", kUsage);
    return 2;
  }
  const std::string dir = argc == 2 ? arg + "/" : std::string();
  try {
    const mkassets::Score score = mkassets::ComposeScore();
    const bool ok = WriteFile(dir + "tunedata.mod", mkassets::WriteMod(score)) &&
                    WriteFile(dir + "tunedata.s3m", mkassets::WriteS3m(score)) &&
                    WriteFile(dir + "zq1.pcx", mkassets::EncodePcx(mkassets::PaintPicture()));
    return ok ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "mkassets: %s\n", e.what());
    return 1;
  }
}
