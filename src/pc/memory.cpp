#include "pc/memory.h"

#include <cstring>

namespace pc {
namespace {

alignas(64) std::uint8_t memory[kMemorySize];

std::uint32_t Wrap(std::uint32_t physical) { return physical % kMemorySize; }

}  // namespace

std::uint8_t* Memory() { return memory; }

std::uint8_t* PhysPtr(std::uint32_t physical) { return memory + Wrap(physical); }

bool InMemory(const void* p, std::size_t size) {
  auto* b = static_cast<const std::uint8_t*>(p);
  return b >= memory && size <= kMemorySize && b <= memory + kMemorySize - size;
}

std::uint32_t PhysOf(const void* p) {
  return static_cast<std::uint32_t>(static_cast<const std::uint8_t*>(p) - memory);
}

FarPtr FarOf(const void* p) {
  std::uint32_t a = PhysOf(p);
  return FarPtr{static_cast<std::uint16_t>(a >> 4), static_cast<std::uint16_t>(a & 15)};
}

std::uint8_t Peek8(std::uint32_t a) { return memory[Wrap(a)]; }
std::uint16_t Peek16(std::uint32_t a) {
  return static_cast<std::uint16_t>(Peek8(a) | (Peek8(a + 1) << 8));
}
std::uint32_t Peek32(std::uint32_t a) { return Peek16(a) | (std::uint32_t{Peek16(a + 2)} << 16); }
void Poke8(std::uint32_t a, std::uint8_t v) { memory[Wrap(a)] = v; }
void Poke16(std::uint32_t a, std::uint16_t v) {
  Poke8(a, static_cast<std::uint8_t>(v));
  Poke8(a + 1, static_cast<std::uint8_t>(v >> 8));
}
void Poke32(std::uint32_t a, std::uint32_t v) {
  Poke16(a, static_cast<std::uint16_t>(v));
  Poke16(a + 2, static_cast<std::uint16_t>(v >> 16));
}

void ResetMemory() {
  // Until the first power-on nothing has written to memory, which starts out zero: the
  // first reset leaves its pages untouched until the machine uses them.
  static bool used = false;
  if (used) std::memset(memory, 0, sizeof memory);
  used = true;
}

}  // namespace pc
