// The XMS driver (HIMEM.SYS on a DOS machine): INT 2Fh AX 4300h (presence, AL 80h) and
// 4310h (entry point in ES:BX); through the entry point, with AH the function: 08h free
// memory, 09h allocate, 0Ah free, 0Bh move by the 16-byte record at DS:SI. Extended memory
// is a pool of its own whose size is a setting of the machine; blocks are placed first-fit,
// so the pool can fragment.
#pragma once
#include <cstdint>

#include "pc/memory.h"

namespace pc {

constexpr FarPtr kXmsEntry{0xF800, 0x0010};

// Error codes in BL.
constexpr std::uint8_t kXmsNoMemory = 0xA0;
constexpr std::uint8_t kXmsNoHandles = 0xA1;
constexpr std::uint8_t kXmsBadHandle = 0xA2;
constexpr std::uint8_t kXmsBadSourceHandle = 0xA3;
constexpr std::uint8_t kXmsBadSourceOffset = 0xA4;
constexpr std::uint8_t kXmsBadDestHandle = 0xA5;
constexpr std::uint8_t kXmsBadDestOffset = 0xA6;
constexpr std::uint8_t kXmsBadLength = 0xA7;

// Power-on: a pool of `kilobytes` (0 = no driver installed).
void ResetXms(std::uint32_t kilobytes);

// Bytes moved by function 0Bh since power-on (for tests and measurements).
std::uint64_t XmsBytesMoved();

// The `length` bytes at `offset` of block `handle` as the host holds them, or null where a
// move could not reach them (no such block, a range beyond its end). For readers outside
// the emulated program: no move is made and no emulated time passes.
const std::uint8_t* XmsBlockBytes(std::uint16_t handle, std::uint32_t offset, std::uint32_t length);

}  // namespace pc
