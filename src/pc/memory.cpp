/*
 * Holds the machine's memory as one array and translates physical addresses to host pointers and
 * back. The windows of the EMS frame are the exception: each can show bytes kept elsewhere, so
 * addresses that follow one another there may not do so on the host. A pointer from PhysPtr is
 * therefore good for ReachOf bytes, and longer copies go piece by piece. Remapping a window
 * affects later translations, while pointers taken earlier still lead to the old bytes.
 */
#include "pc/memory.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace pc {
namespace {

alignas(64) std::uint8_t memory[kMemorySize];
constexpr std::uint32_t kFrameBytes = kEmsWindows * kEmsWindowBytes;

// Where the bytes of each window of the EMS frame are.
std::array<std::uint8_t*, kEmsWindows> frameWindows{
    memory + kEmsPageFrame, memory + kEmsPageFrame + kEmsWindowBytes, memory + kEmsPageFrame + 2 * kEmsWindowBytes,
    memory + kEmsPageFrame + 3 * kEmsWindowBytes};

std::uint32_t Wrap(std::uint32_t physical) { return physical % kMemorySize; }

std::uintptr_t Address(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

}  // namespace

std::uint8_t* PhysPtr(std::uint32_t physical) {
  const std::uint32_t a = Wrap(physical);
  // Below the frame this unsigned subtraction wraps to a huge value, so the one comparison that
  // follows checks both ends.
  const std::uint32_t inFrame = a - kEmsPageFrame;
  if (inFrame < kFrameBytes) return frameWindows[inFrame / kEmsWindowBytes] + inFrame % kEmsWindowBytes;
  return memory + a;
}

std::uint32_t ReachOf(std::uint32_t physical) {
  const std::uint32_t a = Wrap(physical);
  // The reach stops at the frame even while its windows show their own bytes.
  if (a < kEmsPageFrame) return kEmsPageFrame - a;
  if (a < kEmsPageFrame + kFrameBytes) return kEmsWindowBytes - (a - kEmsPageFrame) % kEmsWindowBytes;
  return kMemorySize - a;
}

bool InMemory(const void* p, std::size_t size) {
  auto* b = static_cast<const std::uint8_t*>(p);
  // The size is checked before it is subtracted, so the limit cannot fall below the start of the
  // array.
  if (b >= memory && size <= kMemorySize && b <= memory + kMemorySize - size) return true;
  // In the frame: within one window, or on through windows that continue its bytes.
  for (int w = 0; w < kEmsWindows; ++w) {
    // Compared as integers because the pointers may belong to different arrays; one below the
    // window wraps to a large offset and is skipped.
    const std::uintptr_t offset = Address(b) - Address(frameWindows[w]);
    if (offset >= kEmsWindowBytes) continue;
    std::size_t reach = kEmsWindowBytes - offset;
    // If windows 1 and 2 show consecutive bytes and window 3 does not follow on, a pointer to the
    // start of window 1 reaches two windows.
    for (int next = w + 1; next < kEmsWindows && frameWindows[next] == frameWindows[next - 1] + kEmsWindowBytes; ++next) {
      reach += kEmsWindowBytes;
    }
    return size <= reach;
  }
  return false;
}

std::uint32_t PhysOf(const void* p) {
  // The windows come first because their bytes may lie outside the array. Bytes shown in two
  // windows get the address in the lower one.
  for (int w = 0; w < kEmsWindows; ++w) {
    const std::uintptr_t offset = Address(p) - Address(frameWindows[w]);
    if (offset < kEmsWindowBytes) {
      return kEmsPageFrame + static_cast<std::uint32_t>(w) * kEmsWindowBytes + static_cast<std::uint32_t>(offset);
    }
  }
  return static_cast<std::uint32_t>(static_cast<const std::uint8_t*>(p) - memory);
}

FarPtr FarOf(const void* p) {
  std::uint32_t a = PhysOf(p);
  // The offset is kept below 16: 12345h becomes 1234h:0005h.
  return FarPtr{static_cast<std::uint16_t>(a >> 4), static_cast<std::uint16_t>(a & 15)};
}

std::uint8_t Peek8(std::uint32_t a) { return *PhysPtr(a); }
std::uint16_t Peek16(std::uint32_t a) {
  // Each byte is translated by itself, so a value lying across two windows is still read
  // correctly.
  return static_cast<std::uint16_t>(Peek8(a) | (Peek8(a + 1) << 8));
}
std::uint32_t Peek32(std::uint32_t a) { return Peek16(a) | (std::uint32_t{Peek16(a + 2)} << 16); }
void Poke8(std::uint32_t a, std::uint8_t v) { *PhysPtr(a) = v; }
void Poke16(std::uint32_t a, std::uint16_t v) {
  Poke8(a, static_cast<std::uint8_t>(v));
  Poke8(a + 1, static_cast<std::uint8_t>(v >> 8));
}
void Poke32(std::uint32_t a, std::uint32_t v) {
  Poke16(a, static_cast<std::uint16_t>(v));
  Poke16(a + 2, static_cast<std::uint16_t>(v >> 16));
}

void CopyFromMemory(void* out, std::uint32_t physical, std::size_t size) {
  auto* to = static_cast<std::uint8_t*>(out);
  while (size > 0) {
    // ReachOf is at least 1, so every pass makes progress and the loop ends.
    const std::size_t piece = std::min<std::size_t>(size, ReachOf(physical));
    std::memcpy(to, PhysPtr(physical), piece);
    to += piece;
    physical += static_cast<std::uint32_t>(piece);
    size -= piece;
  }
}

void CopyToMemory(std::uint32_t physical, const void* in, std::size_t size) {
  auto* from = static_cast<const std::uint8_t*>(in);
  while (size > 0) {
    const std::size_t piece = std::min<std::size_t>(size, ReachOf(physical));
    // The pointer is looked up afresh for each piece, since the next window may be somewhere else.
    std::memcpy(PhysPtr(physical), from, piece);
    from += piece;
    physical += static_cast<std::uint32_t>(piece);
    size -= piece;
  }
}

void ShowInEmsWindow(int window, std::uint8_t* bytes) {
  // Only the pointer is kept, so the bytes must stay in place for as long as the window shows
  // them; null brings back the window's own part of the array.
  frameWindows[window] = bytes != nullptr ? bytes : EmsWindowOwnBytes(window);
}

std::uint8_t* EmsWindowOwnBytes(int window) {
  return memory + kEmsPageFrame + static_cast<std::uint32_t>(window) * kEmsWindowBytes;
}

void ResetMemory() {
  // Until the first power-on nothing has written to memory, which starts out zero: the
  // first reset leaves its pages untouched until the machine uses them.
  static bool used = false;
  if (used) std::memset(memory, 0, sizeof memory);
  used = true;
  // Drops any mapping left from an earlier run.
  for (int w = 0; w < kEmsWindows; ++w) ShowInEmsWindow(w, nullptr);
}

}  // namespace pc
