#include "player/patternstore.h"

#include <cstring>

#include "pc/heap.h"

namespace player {

PatternStore patternStore{};
std::uint16_t patternSize = 0;

namespace {

// Heap backend: one block of patternSize bytes per pattern number, null when it has none.
std::uint8_t* heapBlocks[kMaxPatterns];

bool InTable(std::uint16_t pattern) { return pattern < kMaxPatterns; }

void HeapInit(std::uint16_t, std::uint16_t size) {
  // The previous song's blocks were released by FreeSong; they are forgotten, not freed.
  std::memset(heapBlocks, 0, sizeof heapBlocks);
  patternSize = size;
}

void HeapRelease(std::uint16_t pattern) {
  if (!InTable(pattern) || heapBlocks[pattern] == nullptr) return;
  pc::FreeMem(heapBlocks[pattern], patternSize);
  heapBlocks[pattern] = nullptr;
}

void HeapReleaseAll() {
  for (std::uint16_t pattern = 0; pattern < kMaxPatterns; ++pattern) HeapRelease(pattern);
}

// Heap exhaustion ends the program inside GetMem (run-time error 203).
void HeapAllocate(std::uint16_t pattern) {
  if (!InTable(pattern)) return;
  heapBlocks[pattern] = static_cast<std::uint8_t*>(pc::GetMem(patternSize));
}

void HeapStore(std::uint16_t pattern, const void* source) {
  if (!InTable(pattern) || heapBlocks[pattern] == nullptr) return;
  std::memcpy(heapBlocks[pattern], source, patternSize);
}

// Called from the playback interrupt: a table lookup only. The sequencer may name the
// order markers 254/255 here; they have no block.
PatternCell* HeapFetch(std::uint16_t pattern) {
  if (!InTable(pattern)) return nullptr;
  return reinterpret_cast<PatternCell*>(heapBlocks[pattern]);
}

// Every pattern is in memory already: nothing to bring in or give back around a row.
void HeapNothing(std::uint16_t) {}

}  // namespace

void InstallHeapStore() {
  std::memset(heapBlocks, 0, sizeof heapBlocks);
  patternStore = PatternStore{HeapInit,    HeapReleaseAll, HeapAllocate, HeapStore,  HeapRelease,
                              HeapFetch,   HeapNothing,    HeapNothing,  HeapNothing};
}

}  // namespace player
