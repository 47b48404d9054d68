#include "songcheck.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "player/load/module.h"

namespace modplay {
namespace {

// Modules are a few hundred kilobytes; anything far larger is not one.
constexpr std::size_t kMaxModuleBytes = 64u << 20;

std::uint16_t BigWord(const std::vector<std::uint8_t>& d, std::size_t at) {
  return static_cast<std::uint16_t>((d[at] << 8) | d[at + 1]);
}

// A 15-instrument MOD has no signature: judge it by its header's numbers.
std::string CheckOldMod(const std::vector<std::uint8_t>& d) {
  std::uint64_t sampleBytes = 0;
  for (int i = 0; i < 15; ++i) {
    std::size_t h = 20 + static_cast<std::size_t>(i) * 30;
    if (d[h + 25] > 64) return "not a MOD or S3M module (instrument volumes out of range)";
    if (d[h + 24] > 15) return "not a MOD or S3M module (instrument finetunes out of range)";
    sampleBytes += BigWord(d, h + 22) * 2u;
  }
  std::uint8_t length = d[470];
  if (length == 0 || length > 128) return "not a MOD or S3M module (song length out of range)";
  int highest = 0;
  for (int i = 0; i < 128; ++i) {
    if (d[472 + i] > 63) return "not a MOD or S3M module (order list out of range)";
    highest = d[472 + i] > highest ? d[472 + i] : highest;
  }
  std::uint64_t needed = 600 + static_cast<std::uint64_t>(highest + 1) * 1024;
  if (d.size() < needed) return "damaged: the file ends inside its patterns";
  (void)sampleBytes;  // short sample data is common in old files and plays as far as it goes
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
    if (d.size() > kMaxModuleBytes) return "not a MOD or S3M module (too large)";
  }
  if (in.bad()) return "cannot be read";
  return CheckModuleData(d);
}

std::string CheckModuleData(const std::vector<std::uint8_t>& d) {
  if (d.size() > kMaxModuleBytes) return "not a MOD or S3M module (too large)";
  if (d.size() >= 48 && std::memcmp(d.data() + 44, "SCRM", 4) == 0) {
    if (d.size() < 0x60) return "damaged: the S3M header is cut short";
    return {};
  }
  if (d.size() < 1084) return "not a MOD or S3M module (too short)";
  // A signature makes it a 31-instrument MOD, as the loader reads it.
  if (player::ModSignatureLayout(reinterpret_cast<const char*>(d.data() + 1080))) return {};
  return CheckOldMod(d);
}

}  // namespace modplay
