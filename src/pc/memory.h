// Conventional memory: one byte array of 1 MB (plus the 64 KB that FFFF:xxxx reaches).
// Every pointer the program holds into it has a physical address and a segment:offset.
#pragma once
#include <cstddef>
#include <cstdint>

namespace pc {

constexpr std::uint32_t kMemorySize = 0x110000;
constexpr std::uint32_t kBiosDataArea = 0x00400;
constexpr std::uint32_t kHeapStart = 0x20000;      // the program's heap starts here
constexpr std::uint32_t kGraphicsMemory = 0xA0000; // mode 13h frame
constexpr std::uint32_t kTextMemory = 0xB8000;     // mode 3 text screen
constexpr std::uint32_t kVideoRom = 0xC0000;       // video BIOS data (fonts)
constexpr std::uint32_t kEmsPageFrame = 0xE0000;   // four 16 KB pages
constexpr std::uint32_t kBiosRom = 0xF0000;

struct FarPtr {
  std::uint16_t seg = 0;
  std::uint16_t off = 0;
  friend bool operator==(FarPtr, FarPtr) = default;
};

std::uint8_t* Memory();  // the array's first byte (physical address 0)

constexpr std::uint32_t Linear(FarPtr p) { return (std::uint32_t{p.seg} << 4) + p.off; }
std::uint8_t* PhysPtr(std::uint32_t physical);
inline std::uint8_t* Ptr(FarPtr p) { return PhysPtr(Linear(p)); }

// Whether [p, p + size) lies inside conventional memory.
bool InMemory(const void* p, std::size_t size = 1);
// Physical address of a pointer into conventional memory.
std::uint32_t PhysOf(const void* p);
// Normalised segment:offset (offset 0..15) of a pointer into conventional memory.
FarPtr FarOf(const void* p);

// Little-endian access by physical address.
std::uint8_t Peek8(std::uint32_t physical);
std::uint16_t Peek16(std::uint32_t physical);
std::uint32_t Peek32(std::uint32_t physical);
void Poke8(std::uint32_t physical, std::uint8_t value);
void Poke16(std::uint32_t physical, std::uint16_t value);
void Poke32(std::uint32_t physical, std::uint32_t value);

void ResetMemory();  // all zero

}  // namespace pc
