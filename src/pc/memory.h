// Conventional memory: one byte array of 1 MB (plus the 64 KB that FFFF:xxxx reaches).
// Every pointer the program holds into it has a physical address and a segment:offset.
//
// The EMS page frame (E0000h, four 16 KB windows) is decoded apart: each window shows the
// bytes the EMS manager puts there, the page it maps, without any copying; a window that
// shows no page has its own bytes. A pointer into a window reaches on past the window's
// end as far as the next windows show the bytes that follow (a handle's pages mapped in
// order); a copy to or from physical addresses goes window by window.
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
constexpr int kEmsWindows = 4;
constexpr std::uint32_t kEmsWindowBytes = 16384;

struct FarPtr {
  std::uint16_t seg = 0;
  std::uint16_t off = 0;
  friend bool operator==(FarPtr, FarPtr) = default;
};

constexpr std::uint32_t Linear(FarPtr p) { return (std::uint32_t{p.seg} << 4) + p.off; }
std::uint8_t* PhysPtr(std::uint32_t physical);
inline std::uint8_t* Ptr(FarPtr p) { return PhysPtr(Linear(p)); }
// Bytes from `physical` on that the pointer PhysPtr(physical) reaches for certain: to the
// end of its window in the EMS frame, to the frame's start or to the end of memory.
std::uint32_t ReachOf(std::uint32_t physical);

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

// Byte copies between the host and [physical, physical + size), which must lie in memory.
void CopyFromMemory(void* out, std::uint32_t physical, std::size_t size);
void CopyToMemory(std::uint32_t physical, const void* in, std::size_t size);

// The EMS manager's side of the frame: window `window` (0..3) shows `bytes` (16 KB, the
// storage of the page it maps), or its own bytes when `bytes` is null.
void ShowInEmsWindow(int window, std::uint8_t* bytes);
// A window's own bytes, which it shows while no page is mapped there.
std::uint8_t* EmsWindowOwnBytes(int window);

void ResetMemory();  // all zero; every frame window shows its own bytes

}  // namespace pc
