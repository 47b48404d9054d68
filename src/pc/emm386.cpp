#include "pc/emm386.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "pc/cpu.h"
#include "pc/memory.h"

namespace pc {
namespace {

// The manager keeps every page in its own storage and shows a mapped page by copying it
// into its window of the frame; the window's contents are copied back when the window is
// remapped. Two windows showing the same page each hold their own copy until one of them
// is remapped (the later write-back wins).
struct Page {
  std::array<std::uint8_t, kEmsPageBytes> bytes{};
  std::uint32_t used = 0;  // bytes up to the last non-zero one; the rest are 0
  std::uint8_t* data() { return bytes.data(); }
};

// Bytes up to the last non-zero one.
std::uint32_t UsedBytes(const std::uint8_t* bytes) {
  std::uint32_t n = kEmsPageBytes;
  while (n > 0 && bytes[n - 1] == 0) --n;
  return n;
}

struct Mapping {
  int handle = -1;  // -1: nothing mapped
  std::uint16_t logical = 0;
  friend bool operator==(const Mapping&, const Mapping&) = default;
};

struct Handle {
  bool used = false;
  std::vector<std::unique_ptr<Page>> pages;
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
// Beyond this many bytes a window that shows a page holds zeros (a page's unused end), so
// showing another page copies only what the pages use.
std::array<std::uint32_t, 4> windowExtent{};

std::uint8_t* Window(int physical) {
  return PhysPtr(kEmsPageFrame + static_cast<std::uint32_t>(physical) * kEmsPageBytes);
}

bool ValidHandle(std::uint16_t h) { return h >= 1 && h < kHandles && handles[h].used; }

Page* PageOf(const Mapping& m) {
  if (m.handle < 0) return nullptr;
  Handle& h = handles[static_cast<std::size_t>(m.handle)];
  if (!h.used || m.logical >= h.pages.size()) return nullptr;
  return h.pages[m.logical].get();
}

// A window that was only read (the mixer's case) equals its page: comparing costs less
// than copying it back.
void WriteBack(int physical) {
  Page* page = PageOf(windows[physical]);
  if (page == nullptr) return;
  if (std::memcmp(page->data(), Window(physical), kEmsPageBytes) != 0) {
    std::memcpy(page->data(), Window(physical), kEmsPageBytes);
    page->used = UsedBytes(page->data());
  }
  windowExtent[physical] = page->used;  // the window equals its page now
}

// Shows `m` in window `physical`: the window's old page gets its contents back first,
// and a window that shows the new page too hands over its latest contents.
void MapWindow(int physical, Mapping m) {
  if (windows[physical] == m) return;
  WriteBack(physical);
  if (m.handle >= 0) {
    for (int q = 0; q < 4; ++q) {
      if (q != physical && windows[q] == m) WriteBack(q);
    }
  }
  const bool showedPage = windows[physical].handle >= 0 && PageOf(windows[physical]) != nullptr;
  windows[physical] = m;
  std::uint8_t* window = Window(physical);
  if (Page* page = PageOf(m)) {
    // Past its extent a window that showed a page holds zeros already; any other is
    // cleared whole.
    const std::uint32_t clearTo = showedPage ? windowExtent[physical] : kEmsPageBytes;
    std::memcpy(window, page->data(), page->used);
    if (clearTo > page->used) std::memset(window + page->used, 0, clearTo - page->used);
    windowExtent[physical] = page->used;
  } else {
    windows[physical] = Mapping{};
    std::memset(window, 0xFF, kEmsPageBytes);
  }
}

// Windows that show pages a handle no longer has are cleared (their contents are lost
// with the pages).
void DropStaleWindows() {
  for (int p = 0; p < 4; ++p) {
    if (windows[p].handle >= 0 && PageOf(windows[p]) == nullptr) {
      windows[p] = Mapping{};
      std::memset(Window(p), 0xFF, kEmsPageBytes);
    }
  }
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
    for (std::uint32_t i = 0; i < want; ++i) handles[h].pages.push_back(std::make_unique<Page>());
    freePages -= want;
    regs.dx = static_cast<std::uint16_t>(h);
    return kOk;
  }
  return kNoHandles;
}

std::uint8_t Reallocate(Regs& regs) {
  if (!ValidHandle(regs.dx)) return kBadHandle;
  Handle& h = handles[regs.dx];
  std::uint32_t have = static_cast<std::uint32_t>(h.pages.size());
  std::uint32_t want = regs.bx;
  if (want > totalPages) {
    regs.bx = static_cast<std::uint16_t>(have);
    return kMorePagesThanTotal;
  }
  if (want > have + freePages) {
    regs.bx = static_cast<std::uint16_t>(have);
    return kMorePagesThanFree;
  }
  while (h.pages.size() < want) h.pages.push_back(std::make_unique<Page>());
  h.pages.resize(want);
  freePages = freePages + have - want;
  DropStaleWindows();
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
  if (regs.bx >= handles[regs.dx].pages.size()) return kBadLogicalPage;
  MapWindow(physical, Mapping{regs.dx, regs.bx});
  return kOk;
}

std::uint8_t Free(Regs& regs) {
  if (!ValidHandle(regs.dx)) return kBadHandle;
  Handle& h = handles[regs.dx];
  if (h.saved) return kMapSaved;
  freePages += static_cast<std::uint32_t>(h.pages.size());
  h = Handle{};
  DropStaleWindows();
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
  return static_cast<int>(handles[handle].pages.size());
}

void ResetEms(std::uint32_t pages) {
  // The manager reports page counts in 16 bits.
  totalPages = std::min<std::uint32_t>(pages, 0xFFFF);
  freePages = totalPages;
  handles.clear();
  handles.resize(kHandles);
  windows.fill(Mapping{});
  if (totalPages == 0) return;
  std::memset(PhysPtr(kEmsPageFrame), 0xFF, 4 * kEmsPageBytes);
  SetVector(0x67, Int67);
}

}  // namespace pc
