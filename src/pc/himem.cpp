/*
 * Answers the program's XMS calls from a table of blocks whose bytes live in host memory.
 * Multiplex on INT 2Fh hands out the far entry point; Entry then picks a function by AH, and the
 * reply goes back in the registers. No free list is stored: FreeRanges derives the gaps from the
 * table whenever they are needed. Side checks each end of a move and turns it into a host pointer,
 * and Move charges emulated time for the copy.
 */
#include "pc/himem.h"

#include <cstring>
#include <map>
#include <vector>

#include "pc/cpu.h"
#include "pc/time.h"
#include "pc/zeroed.h"

namespace pc {
namespace {

constexpr int kHandleCount = 32;
// A move runs at about 32 MB/s.
constexpr Nanos kNanosPerMovedWord = 62;

// startKb and sizeKb only account for room in the pool. The contents are a separate host buffer
// indexed from 0, so offsets in a move never involve startKb.
struct Block {
  bool used = false;
  std::uint32_t startKb = 0;  // place in the pool, for first-fit allocation
  std::uint32_t sizeKb = 0;
  ZeroedBytes data;
};

std::uint32_t poolKb = 0;
// Slot 0 stays unused because handle 0 in a move record means conventional memory.
Block blocks[kHandleCount + 1];  // handles 1..kHandleCount
std::uint64_t bytesMoved = 0;
InterruptHandler previousMultiplex = nullptr;

// Free ranges of the pool: start KB -> size KB.
std::map<std::uint32_t, std::uint32_t> FreeRanges() {
  // Keyed by start so that the walk below meets the blocks in pool order. With a 1024 KB pool and
  // blocks at 0-64 and 128-192, the gaps are 64 KB at 64 and 832 KB at 192.
  std::map<std::uint32_t, std::uint32_t> used;
  for (int h = 1; h <= kHandleCount; ++h) {
    if (blocks[h].used) used[blocks[h].startKb] = blocks[h].sizeKb;
  }
  std::map<std::uint32_t, std::uint32_t> free;
  std::uint32_t at = 0;
  for (const auto& [start, size] : used) {
    if (start > at) free[at] = start - at;
    at = start + size;
  }
  if (poolKb > at) free[at] = poolKb - at;
  return free;
}

void Fail(Regs& regs, std::uint8_t error) {
  regs.ax = 0;
  regs.set_bl(error);
}

void QueryFree(Regs& regs) {
  std::uint32_t total = 0, largest = 0;
  for (const auto& [start, size] : FreeRanges()) {
    total += size;
    largest = size > largest ? size : largest;
  }
  // Sizes are in KB in 16-bit registers, so a larger figure is reported as FFFFh rather than cut
  // to its low bits.
  regs.ax = static_cast<std::uint16_t>(largest > 0xFFFF ? 0xFFFF : largest);
  regs.dx = static_cast<std::uint16_t>(total > 0xFFFF ? 0xFFFF : total);
  regs.set_bl(0);
}

void Allocate(Regs& regs) {
  std::uint32_t wanted = regs.dx;
  int handle = 0;
  for (int h = 1; h <= kHandleCount && handle == 0; ++h) {
    if (!blocks[h].used) handle = h;
  }
  if (handle == 0) return Fail(regs, kXmsNoHandles);
  for (const auto& [start, size] : FreeRanges()) {
    if (size < wanted) continue;
    Block& block = blocks[handle];
    block.used = true;
    block.startKb = start;
    block.sizeKb = wanted;
    block.data = ZeroedBytes(std::size_t{wanted} * 1024);
    regs.ax = 1;
    regs.dx = static_cast<std::uint16_t>(handle);
    regs.set_bl(0);
    return;
  }
  Fail(regs, kXmsNoMemory);
}

bool ValidHandle(std::uint16_t handle) { return handle >= 1 && handle <= kHandleCount && blocks[handle].used; }

void FreeBlock(Regs& regs) {
  if (!ValidHandle(regs.dx)) return Fail(regs, kXmsBadHandle);
  // Overwriting the slot is enough to free its range: the next FreeRanges sees a gap there,
  // already joined with free neighbours.
  blocks[regs.dx] = Block{};
  regs.ax = 1;
  regs.set_bl(0);
}

// The physical address of a move's side in conventional memory (segment:offset).
std::uint32_t ConventionalAddress(std::uint32_t offset) {
  // High word segment, low word offset: 12340010h is 1234:0010, linear 12350h.
  return Linear(FarPtr{static_cast<std::uint16_t>(offset >> 16), static_cast<std::uint16_t>(offset)});
}

// Whether one pointer reaches the whole side: always in an extended block, and in
// conventional memory unless the side crosses a window of the EMS frame.
bool OneRun(std::uint16_t handle, std::uint32_t offset, std::uint32_t length) {
  return handle != 0 || length <= ReachOf(ConventionalAddress(offset));
}

// Resolves one side of a move to host memory, or gives the error for that side.
std::uint8_t* Side(std::uint16_t handle, std::uint32_t offset, std::uint32_t length, std::uint8_t badHandle,
                   std::uint8_t badOffset, std::uint8_t& error) {
  if (handle == 0) {
    std::uint32_t linear = ConventionalAddress(offset);
    // The sum is made in 64 bits so that a huge length cannot wrap round and pass the check.
    if (linear + std::uint64_t{length} > kMemorySize) {
      error = badOffset;
      return nullptr;
    }
    return PhysPtr(linear);
  }
  if (!ValidHandle(handle)) {
    error = badHandle;
    return nullptr;
  }
  Block& block = blocks[handle];
  if (std::uint64_t{offset} + length > block.data.size()) {
    error = badOffset;
    return nullptr;
  }
  return block.data.data() + offset;
}

void Move(Regs& regs) {
  std::uint32_t record = Linear(FarPtr{regs.ds, regs.si});
  std::uint32_t length = Peek32(record);
  std::uint16_t sourceHandle = Peek16(record + 4);
  std::uint32_t sourceOffset = Peek32(record + 6);
  std::uint16_t destHandle = Peek16(record + 10);
  std::uint32_t destOffset = Peek32(record + 12);
  if (length & 1) return Fail(regs, kXmsBadLength);
  // Both sides are resolved before a byte is copied, so a refused move changes no data and costs
  // no time here.
  std::uint8_t error = 0;
  std::uint8_t* source = Side(sourceHandle, sourceOffset, length, kXmsBadSourceHandle, kXmsBadSourceOffset, error);
  if (source == nullptr) return Fail(regs, error);
  std::uint8_t* dest = Side(destHandle, destOffset, length, kXmsBadDestHandle, kXmsBadDestOffset, error);
  if (dest == nullptr) return Fail(regs, error);
  if (OneRun(sourceHandle, sourceOffset, length) && OneRun(destHandle, destOffset, length)) {
    // Both sides may lie in the same block and overlap, which memcpy does not allow.
    std::memmove(dest, source, length);
  } else {
    // Through the EMS frame's windows, which need not lie in order.
    std::vector<std::uint8_t> moving(length);
    // The whole source is gathered before anything is stored, so an overlapping destination cannot
    // alter bytes still to be read.
    if (sourceHandle == 0) {
      CopyFromMemory(moving.data(), ConventionalAddress(sourceOffset), length);
    } else {
      std::memcpy(moving.data(), source, length);
    }
    if (destHandle == 0) {
      CopyToMemory(ConventionalAddress(destOffset), moving.data(), length);
    } else {
      std::memcpy(dest, moving.data(), length);
    }
  }
  bytesMoved += length;
  // Charged per 16-bit word: 64 KB is 32768 words x 62 ns, about 2.03 ms.
  Advance(static_cast<Nanos>(length / 2) * kNanosPerMovedWord);
  regs.ax = 1;
  regs.set_bl(0);
}

void Entry(Regs& regs) {
  switch (regs.ah()) {
    case 0x08: QueryFree(regs); break;
    case 0x09: Allocate(regs); break;
    case 0x0A: FreeBlock(regs); break;
    case 0x0B: Move(regs); break;
    default: Fail(regs, 0x80); break;  // function not implemented
  }
}

void Multiplex(Regs& regs) {
  if (regs.ax == 0x4300) {
    regs.set_al(0x80);
    return;
  }
  if (regs.ax == 0x4310) {
    regs.es = kXmsEntry.seg;
    regs.bx = kXmsEntry.off;
    return;
  }
  if (previousMultiplex != nullptr) previousMultiplex(regs);
}

}  // namespace

std::uint64_t XmsBytesMoved() { return bytesMoved; }

const std::uint8_t* XmsBlockBytes(std::uint16_t handle, std::uint32_t offset, std::uint32_t length) {
  // Handle 0 must be refused here, since Side would take the offset as a segment:offset address.
  if (handle == 0 || !ValidHandle(handle)) return nullptr;
  std::uint8_t error = 0;
  return Side(handle, offset, length, kXmsBadSourceHandle, kXmsBadSourceOffset, error);
}

void ResetXms(std::uint32_t kilobytes) {
  poolKb = kilobytes;
  for (Block& block : blocks) block = Block{};
  bytesMoved = 0;
  if (kilobytes == 0) return;
  // Read before SetVector replaces it, as Multiplex passes the calls it does not answer to the old
  // handler.
  previousMultiplex = GetVector(0x2F);
  SetVector(0x2F, Multiplex);
  RegisterFarEntry(kXmsEntry.seg, kXmsEntry.off, Entry);
}

}  // namespace pc
