/*
 * PackedBytes refills its buffer through ModuleBytes::Read, which checks the whole range against
 * the size taken at construction before it asks the session for anything.
 */
#include "player/load/filebytes.h"

#include <algorithm>
#include <cstring>

#include "hooks/output.h"

namespace player::load {

ModuleBytes::ModuleBytes(LoadSession& session) : session_(session), size_(pc::rt::FileSize(session.file)) {}

bool ModuleBytes::Read(std::uint32_t position, void* destination, std::uint32_t count) {
  if (!Holds(position, count)) return false;
  auto* out = static_cast<std::uint8_t*>(destination);
  while (count > 0) {
    // Each piece must fit 16 bits: 100,000 bytes go as 65,520 and then 34,480.
    const std::uint16_t n = static_cast<std::uint16_t>(std::min<std::uint32_t>(count, 0xFFF0));
    if (!session_.ReadAt(position, out, n)) return false;
    position += n;
    out += n;
    count -= n;
  }
  return true;
}

void ModuleBytes::ReadPartly(std::uint32_t position, std::uint8_t* destination, std::uint32_t count) {
  std::memset(destination, 0, count);
  // Keeps the subtraction below from wrapping. In a 100-byte file, 32 bytes at 90 read 10 and
  // leave 22 zero.
  if (position >= size_) return;
  Read(position, destination, std::min(count, size_ - position));
}

bool PackedBytes::Next(std::uint8_t& byte) {
  if (position_ >= end_) return false;
  // Also true on the first call, as bufferCount_ starts at 0.
  if (position_ < bufferStart_ || position_ >= bufferStart_ + bufferCount_) {
    bufferStart_ = position_;
    bufferCount_ = std::min(end_ - position_, hooks::kLoadBufferBytes);
    if (!file_.Read(bufferStart_, buffer_, bufferCount_)) return false;
  }
  byte = buffer_[position_++ - bufferStart_];
  return true;
}

}  // namespace player::load
