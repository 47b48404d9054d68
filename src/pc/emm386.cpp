#include "pc/emm386.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "pc/cpu.h"
#include "pc/memory.h"

namespace pc {
namespace {

// The manager keeps each handle's pages in one block, in logical order, and a map call
// points a window of the frame at its page there: nothing is copied, windows that show
// the same page show the same bytes, and a handle's pages mapped in order into windows
// that follow each other read as one run. The block ends in kSlackPages pages of zeros,
// so that a pointer taken in any window reaches the frame's end inside the block.
constexpr std::uint32_t kSlackPages = kEmsWindows - 1;

struct Mapping {
  int handle = -1;  // -1: nothing mapped
  std::uint16_t logical = 0;
  friend bool operator==(const Mapping&, const Mapping&) = default;
};

struct Handle {
  bool used = false;
  std::uint32_t pages = 0;
  std::vector<std::uint8_t> bytes;  // pages + kSlackPages pages
  bool saved = false;
  std::array<Mapping, 4> savedMap{};
};

// Handles 1..254 are the program's; 0 is kept by the manager itself.
constexpr int kHandles = 255;

constexpr std::uint8_t kOk = 0x00;
constexpr std::uint8_t kBadHandle = 0x83;
constexpr std::uint8_t kBadFunction = 0x84;
constexpr std::uint8_t kNoHandles = 0x85;
constexpr std::uint8_t kMapSaved = 0x86;
constexpr std::uint8_t kMorePagesThanTotal = 0x87;
constexpr std::uint8_t kMorePagesThanFree = 0x88;
constexpr std::uint8_t kZeroPages = 0x89;
constexpr std::uint8_t kBadLogicalPage = 0x8A;
constexpr std::uint8_t kBadPhysicalPage = 0x8B;
constexpr std::uint8_t kAlreadySaved = 0x8D;
constexpr std::uint8_t kNothingSaved = 0x8E;

std::uint32_t totalPages = 0;
std::uint32_t freePages = 0;
std::vector<Handle> handles;
std::array<Mapping, 4> windows{};

bool ValidHandle(std::uint16_t h) { return h >= 1 && h < kHandles && handles[h].used; }

std::uint8_t* PageBytes(const Mapping& m) {
  if (m.handle < 0) return nullptr;
  Handle& h = handles[static_cast<std::size_t>(m.handle)];
  if (!h.used || m.logical >= h.pages) return nullptr;
  return h.bytes.data() + std::size_t{m.logical} * kEmsPageBytes;
}

// A window that shows no page holds FFh, as an empty bus reads.
void ShowNothing(int physical) {
  windows[physical] = Mapping{};
  ShowInEmsWindow(physical, nullptr);
  std::memset(EmsWindowOwnBytes(physical), 0xFF, kEmsPageBytes);
}

void MapWindow(int physical, Mapping m) {
  if (windows[physical] == m) return;
  if (std::uint8_t* page = PageBytes(m)) {
    windows[physical] = m;
    ShowInEmsWindow(physical, page);
  } else {
    ShowNothing(physical);
  }
}

// After a handle's block changed: windows follow their pages to where they are now, and
// windows that show pages a handle no longer has are emptied (their contents are lost
// with the pages).
void RefreshWindows() {
  for (int p = 0; p < 4; ++p) {
    if (windows[p].handle < 0) continue;
    if (std::uint8_t* page = PageBytes(windows[p])) {
      ShowInEmsWindow(p, page);
    } else {
      ShowNothing(p);
    }
  }
}

// New pages are zero, and so is the slack after the last one.
void Resize(Handle& h, std::uint32_t pages) {
  const std::size_t keep = std::size_t{std::min(h.pages, pages)} * kEmsPageBytes;
  if (h.bytes.size() > keep) std::memset(h.bytes.data() + keep, 0, h.bytes.size() - keep);
  h.bytes.resize((std::size_t{pages} + kSlackPages) * kEmsPageBytes);
  h.pages = pages;
}

std::uint8_t Allocate(Regs& regs) {
  std::uint32_t want = regs.bx;
  if (want == 0) return kZeroPages;
  if (want > totalPages) return kMorePagesThanTotal;
  if (want > freePages) return kMorePagesThanFree;
  for (int h = 1; h < kHandles; ++h) {
    if (handles[h].used) continue;
    handles[h] = Handle{};
    handles[h].used = true;
    Resize(handles[h], want);
    freePages -= want;
    regs.dx = static_cast<std::uint16_t>(h);
    return kOk;
  }
  return kNoHandles;
}

std::uint8_t Reallocate(Regs& regs) {
  if (!ValidHandle(regs.dx)) return kBadHandle;
  Handle& h = handles[regs.dx];
  std::uint32_t have = h.pages;
  std::uint32_t want = regs.bx;
  if (want > totalPages) {
    regs.bx = static_cast<std::uint16_t>(have);
    return kMorePagesThanTotal;
  }
  if (want > have + freePages) {
    regs.bx = static_cast<std::uint16_t>(have);
    return kMorePagesThanFree;
  }
  Resize(h, want);
  freePages = freePages + have - want;
  RefreshWindows();
  return kOk;
}

std::uint8_t Map(Regs& regs) {
  int physical = regs.al();
  if (physical > 3) return kBadPhysicalPage;
  if (!ValidHandle(regs.dx)) return kBadHandle;
  if (regs.bx == 0xFFFF) {
    MapWindow(physical, Mapping{});
    return kOk;
  }
  if (regs.bx >= handles[regs.dx].pages) return kBadLogicalPage;
  MapWindow(physical, Mapping{regs.dx, regs.bx});
  return kOk;
}

std::uint8_t Free(Regs& regs) {
  if (!ValidHandle(regs.dx)) return kBadHandle;
  Handle& h = handles[regs.dx];
  if (h.saved) return kMapSaved;
  freePages += h.pages;
  h = Handle{};
  RefreshWindows();
  return kOk;
}

std::uint8_t SaveMap(Regs& regs) {
  if (!ValidHandle(regs.dx)) return kBadHandle;
  Handle& h = handles[regs.dx];
  if (h.saved) return kAlreadySaved;
  h.saved = true;
  h.savedMap = windows;
  return kOk;
}

std::uint8_t RestoreMap(Regs& regs) {
  if (!ValidHandle(regs.dx)) return kBadHandle;
  Handle& h = handles[regs.dx];
  if (!h.saved) return kNothingSaved;
  for (int p = 0; p < 4; ++p) MapWindow(p, h.savedMap[p]);
  h.saved = false;
  return kOk;
}

void Int67(Regs& regs) {
  std::uint8_t status = kOk;
  switch (regs.ah()) {
    case 0x40: break;
    case 0x41: regs.bx = kEmsFrameSegment; break;
    case 0x42:
      regs.bx = static_cast<std::uint16_t>(freePages);
      regs.dx = static_cast<std::uint16_t>(totalPages);
      break;
    case 0x43: status = Allocate(regs); break;
    case 0x44: status = Map(regs); break;
    case 0x45: status = Free(regs); break;
    case 0x46: regs.set_al(0x40); break;  // LIM 4.0
    case 0x47: status = SaveMap(regs); break;
    case 0x48: status = RestoreMap(regs); break;
    case 0x51: status = Reallocate(regs); break;
    default: status = kBadFunction; break;
  }
  regs.set_ah(status);
}

}  // namespace

int EmsHandlePages(std::uint16_t handle) {
  if (!ValidHandle(handle)) return -1;
  return static_cast<int>(handles[handle].pages);
}

void ResetEms(std::uint32_t pages) {
  // The manager reports page counts in 16 bits.
  totalPages = std::min<std::uint32_t>(pages, 0xFFFF);
  freePages = totalPages;
  handles.clear();
  handles.resize(kHandles);
  windows.fill(Mapping{});
  for (int p = 0; p < 4; ++p) ShowInEmsWindow(p, nullptr);
  if (totalPages == 0) return;
  for (int p = 0; p < 4; ++p) ShowNothing(p);
  SetVector(0x67, Int67);
}

}  // namespace pc
