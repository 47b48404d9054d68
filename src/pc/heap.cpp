/*
 * Keeps the free part of the heap as a map of separate blocks by start address and serves each
 * request from the lowest block that fits. Nothing is stored inside a block, so FreeMem works out
 * the range from the caller's size, rounded as GetMem rounded it. A freed block merges with its
 * neighbours at once, so no two free blocks touch. ResetHeap must come before the first GetMem,
 * since the map starts out empty.
 */
#include "pc/heap.h"

#include <iterator>
#include <map>

#include "pc/memory.h"
#include "pc/runtime.h"

namespace pc {
namespace {

constexpr std::uint32_t kGranule = 8;
constexpr int kInvalidPointer = 204;

std::uint32_t heapEnd = kHeapStart;
std::map<std::uint32_t, std::uint32_t> freeBlocks;  // physical start -> size

// Adds 7 and clears the low three bits: 13 becomes 20, then 16.
std::uint32_t RoundUp(std::uint32_t size) { return (size + kGranule - 1) & ~(kGranule - 1); }

}  // namespace

void* GetMem(std::uint32_t size) {
  if (size == 0) return nullptr;
  std::uint32_t need = RoundUp(size);
  for (auto it = freeBlocks.begin(); it != freeBlocks.end(); ++it) {
    if (it->second < need) continue;
    std::uint32_t start = it->first;
    std::uint32_t rest = it->second - need;
    // The start and rest are read first because erasing invalidates the iterator.
    freeBlocks.erase(it);
    if (rest > 0) freeBlocks.emplace(start + need, rest);
    return PhysPtr(start);
  }
  rt::RunError(rt::kHeapOverflow);
}

void FreeMem(void* p, std::uint32_t size) {
  if (p == nullptr || size == 0) return;
  std::uint32_t start = PhysOf(p);
  std::uint32_t length = RoundUp(size);
  if (!InMemory(p, length) || start < kHeapStart || start + length > heapEnd || (start % kGranule) != 0) {
    rt::RunError(kInvalidPointer);
  }
  auto next = freeBlocks.lower_bound(start);
  // A free block that begins inside the range means part of it is free already, as after a second
  // FreeMem.
  if (next != freeBlocks.end() && next->first < start + length) rt::RunError(kInvalidPointer);
  if (next != freeBlocks.begin()) {
    auto prev = std::prev(next);
    if (prev->first + prev->second > start) rt::RunError(kInvalidPointer);
    if (prev->first + prev->second == start) {
      start = prev->first;
      length += prev->second;
      freeBlocks.erase(prev);
    }
  }
  if (next != freeBlocks.end() && next->first == start + length) {
    length += next->second;
    freeBlocks.erase(next);
  }
  freeBlocks.emplace(start, length);
}

std::uint32_t MemAvail() {
  std::uint32_t total = 0;
  for (const auto& [start, size] : freeBlocks) total += size;
  return total;
}

std::uint32_t MaxAvail() {
  std::uint32_t best = 0;
  for (const auto& [start, size] : freeBlocks) best = size > best ? size : best;
  return best;
}

void ResetHeap(std::uint32_t capacity) {
  capacity &= ~(kGranule - 1);
  if (capacity > kGraphicsMemory - kHeapStart) capacity = kGraphicsMemory - kHeapStart;
  heapEnd = kHeapStart + capacity;
  freeBlocks.clear();
  if (capacity > 0) freeBlocks.emplace(kHeapStart, capacity);
}

}  // namespace pc
