/*
 * Wraps the INT 67h services in one helper that loads AX, BX and DX and keeps the returned AH in
 * emsStatus. Each call overwrites that status, so read it before the next one; a handle or
 * page-frame segment is valid only when it is zero.
 */
#include "memory/ems.h"

#include "pc/cpu.h"

// Each service is one call of the expanded-memory manager; AH comes back as the status.
namespace memory {
namespace {

pc::Regs Call(std::uint16_t ax, std::uint16_t bx = 0, std::uint16_t dx = 0) {
  pc::Regs regs;
  regs.ax = ax;
  regs.bx = bx;
  regs.dx = dx;
  pc::Int(0x67, regs);
  emsStatus = regs.ah();
  return regs;
}

}  // namespace

std::uint8_t emsStatus = 0;

std::uint16_t EmsAllocate(std::uint16_t pages) { return Call(0x4300, pages).dx; }

std::uint16_t EmsReallocate(std::uint16_t handle, std::uint16_t pages) {
  return Call(0x5100, pages, handle).bx;
}

void EmsMap(std::uint16_t handle, std::uint16_t logicalPage, std::uint8_t physicalPage) {
  // AL carries the physical page: page 2 gives AX = 4402h.
  Call(static_cast<std::uint16_t>(0x4400 | physicalPage), logicalPage, handle);
}

std::uint16_t EmsPageFrame() { return Call(0x4100).bx; }

void EmsFree(std::uint16_t handle) { Call(0x4500, 0, handle); }

void EmsSaveMap(std::uint16_t handle) { Call(0x4700, 0, handle); }

void EmsRestoreMap(std::uint16_t handle) { Call(0x4800, 0, handle); }

}  // namespace memory
