// The EMS manager (EMM386 on a DOS machine) on INT 67h: 16 KB pages mapped into the page
// frame at E000h.
//
// Functions (AH): 40h status, 41h page frame segment (BX), 42h free (BX) and total (DX)
// pages, 43h allocate BX pages (handle in DX), 44h map logical page BX of handle DX into
// physical page AL (BX FFFFh unmaps), 45h free handle DX, 46h version (AL), 47h save the
// map under DX, 48h restore it, 51h reallocate handle DX to BX pages (count in BX).
// AH returns the status: 0 success, or the manager's error code.
#pragma once
#include <cstdint>

#include "pc/memory.h"

namespace pc {

constexpr std::uint16_t kEmsFrameSegment = 0xE000;
constexpr std::uint32_t kEmsPageBytes = kEmsWindowBytes;

// Installs a manager with `pages` pages of expanded memory; 0 installs none (INT 67h
// then reaches the default handler, which leaves AH as it was).
void ResetEms(std::uint32_t pages);

// Pages held by a handle, or -1 when the handle is not allocated (for tests).
int EmsHandlePages(std::uint16_t handle);

}  // namespace pc
