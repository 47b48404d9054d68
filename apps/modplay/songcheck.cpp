#include "songcheck.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <vector>

#include "player/load/module.h"

namespace modplay {
namespace {

// Modules are a few megabytes at most; anything far larger is not one.
constexpr std::size_t kMaxModuleBytes = 64u << 20;

std::uint16_t LittleWord(const std::vector<std::uint8_t>& d, std::size_t at) {
  return static_cast<std::uint16_t>(d[at] | (d[at + 1] << 8));
}

// A file with no tag of a known kind is a 15-instrument MOD only if its header's numbers
// make sense as one: otherwise it is data of no known kind.
std::string CheckOldMod(const std::vector<std::uint8_t>& d) {
  const std::string unknown = "not a known module (no tag of one, and as a 15-instrument MOD ";
  if (d.size() < player::kModuleHeadBytes) {
    return "not a known module (no tag of one, and too short for a MOD header: " + std::to_string(d.size()) +
           " bytes)";
  }
  for (int i = 0; i < 15; ++i) {
    std::size_t h = 20 + static_cast<std::size_t>(i) * 30;
    if (d[h + 25] > 64) return unknown + "its instrument volumes are out of range)";
    if (d[h + 24] > 15) return unknown + "its instrument finetunes are out of range)";
  }
  std::uint8_t length = d[470];
  if (length == 0 || length > 128) return unknown + "its song length is out of range)";
  int highest = 0;
  for (int i = 0; i < 128; ++i) {
    if (d[472 + i] > 63) return unknown + "its order list is out of range)";
    highest = std::max<int>(d[472 + i], highest);
  }
  // Short sample data is common in old files: it plays as far as it goes.
  std::uint64_t needed = 600 + static_cast<std::uint64_t>(highest + 1) * 1024;
  if (d.size() < needed) return "damaged: the file ends inside its patterns";
  return {};
}

// What the S3M loader needs of its header: the lists where the file's counts put them.
std::string CheckS3m(const std::vector<std::uint8_t>& d) {
  const std::size_t lists = 0x60 + std::size_t{LittleWord(d, 0x20)} + 2u * LittleWord(d, 0x22) +
                            2u * LittleWord(d, 0x24) + (d[0x35] == 252 ? 32u : 0u);
  if (d.size() < lists) {
    return "damaged: the S3M header's lists run past the end of the file (" + std::to_string(d.size()) + " of " +
           std::to_string(lists) + " bytes)";
  }
  return {};
}

// What the MOD loader refuses of a header with a signature.
std::string CheckMod(const std::vector<std::uint8_t>& d) {
  const auto layout = player::ModSignatureLayout(reinterpret_cast<const char*>(d.data() + 1080));
  if (layout && layout->channels < 1) return "damaged: its signature names no channels";
  const int highest = *std::max_element(d.begin() + 952, d.begin() + 952 + 128);
  if (highest > 127) return "damaged: its order list names pattern " + std::to_string(highest) + " (127 at most)";
  return {};
}

}  // namespace

std::string CheckModuleFile(const std::string& path) {
  std::error_code ec;
  auto status = std::filesystem::status(path, ec);
  if (ec || !std::filesystem::exists(status)) return "no such file";
  if (std::filesystem::is_directory(status)) return "cannot be read: it is a directory";
  // A FIFO or a device would block the reading or never end it.
  if (!std::filesystem::is_regular_file(status)) return "cannot be read: it is not a regular file";
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::string("cannot be read: ") + std::strerror(errno);
  std::vector<std::uint8_t> d;
  char chunk[65536];
  while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
    d.insert(d.end(), chunk, chunk + in.gcount());
    if (d.size() > kMaxModuleBytes) return "too large for a module (more than 64 MB)";
  }
  if (in.bad()) return "cannot be read";
  return CheckModuleData(d);
}

std::string CheckModuleData(const std::vector<std::uint8_t>& d) {
  if (d.size() > kMaxModuleBytes) return "too large for a module (more than 64 MB)";
  const player::ModuleFormat* format =
      player::IdentifyModule(d.data(), std::min(d.size(), player::kModuleHeadBytes));
  if (format == nullptr) return CheckOldMod(d);
  if (format->refusal != nullptr) return std::string(format->name) + ": " + format->refusal;
  if (d.size() < format->headerBytes) {
    return std::string("too short for ") + format->header + " (" + std::to_string(d.size()) + " bytes of at least " +
           std::to_string(format->headerBytes) + ")";
  }
  // The loaders' own refusals, said before playing.
  const std::string_view kind = format->name;
  if (kind == "an S3M module") return CheckS3m(d);
  if (kind == "a MOD module") return CheckMod(d);
  return {};
}

}  // namespace modplay
