// A module file's bytes as the XM and IT loaders read them: every read checked against
// the file's size, little-endian fields, and a run of packed bytes through the load's
// read buffer.
#pragma once
#include <cstdint>

#include "player/load/loaders.h"

namespace player::load {

inline std::uint16_t Little16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
inline std::uint32_t Little32(const std::uint8_t* p) {
  return std::uint32_t{Little16(p)} | std::uint32_t{Little16(p + 2)} << 16;
}

class ModuleBytes {
 public:
  explicit ModuleBytes(LoadSession& session);

  std::uint32_t size() const { return size_; }
  bool Holds(std::uint64_t position, std::uint64_t count) const { return position + count <= size_; }

  // Reads count bytes at position; false (nothing read) unless they all lie in the file.
  bool Read(std::uint32_t position, void* destination, std::uint32_t count);
  // Reads what the file holds of count bytes at position, the rest zero.
  void ReadPartly(std::uint32_t position, std::uint8_t* destination, std::uint32_t count);

 private:
  LoadSession& session_;
  std::uint32_t size_;
};

// `count` bytes from `position`, one at a time, read through `buffer` (the load's read
// buffer, kLoadBufferBytes) in pieces.
class PackedBytes {
 public:
  PackedBytes(ModuleBytes& file, std::uint8_t* buffer, std::uint32_t position, std::uint32_t count)
      : file_(file), buffer_(buffer), position_(position), end_(position + count) {}

  // The next byte; false past the run's end or the file's.
  bool Next(std::uint8_t& byte);

 private:
  ModuleBytes& file_;
  std::uint8_t* buffer_;
  std::uint32_t position_;
  std::uint32_t end_;
  std::uint32_t bufferStart_ = 0;
  std::uint32_t bufferCount_ = 0;
};

}  // namespace player::load
