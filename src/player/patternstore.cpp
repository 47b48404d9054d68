#include "player/patternstore.h"

#include <cstring>

#include "pc/heap.h"
#include "player/song.h"

namespace player {

namespace {

// Heap backend: one block of hooks::patternSize bytes per pattern block number, null when
// it has none.
std::uint8_t* heapBlocks[kMaxPatternBlocks];

bool InTable(std::uint16_t pattern) { return pattern < kMaxPatternBlocks; }

void HeapInit(std::uint16_t, std::uint16_t size) {
  // The previous song's blocks were released by FreeSong; they are forgotten, not freed.
  std::memset(heapBlocks, 0, sizeof heapBlocks);
  hooks::patternSize = size;
}

void HeapRelease(std::uint16_t pattern) {
  if (!InTable(pattern) || heapBlocks[pattern] == nullptr) return;
  pc::FreeMem(heapBlocks[pattern], hooks::patternSize);
  heapBlocks[pattern] = nullptr;
}

void HeapReleaseAll() {
  for (std::uint16_t pattern = 0; pattern < kMaxPatternBlocks; ++pattern) HeapRelease(pattern);
}

// Heap exhaustion ends the program inside GetMem (run-time error 203); a pattern is
// never refused otherwise.
std::uint16_t HeapAllocate(std::uint16_t pattern) {
  if (InTable(pattern)) heapBlocks[pattern] = static_cast<std::uint8_t*>(pc::GetMem(hooks::patternSize));
  return 0;
}

void HeapStore(std::uint16_t pattern, const void* source) {
  if (!InTable(pattern) || heapBlocks[pattern] == nullptr) return;
  std::memcpy(heapBlocks[pattern], source, hooks::patternSize);
}

// Called from the playback interrupt: a table lookup only. A number without a block
// (kNoBlock, or one never allocated) gives null.
std::uint8_t* HeapFetch(std::uint16_t pattern) { return InTable(pattern) ? heapBlocks[pattern] : nullptr; }

// Every pattern is in memory already: nothing to bring in or give back around a row.
void HeapNothing(std::uint16_t) {}

}  // namespace

void InstallHeapStore() {
  std::memset(heapBlocks, 0, sizeof heapBlocks);
  hooks::patternStore = hooks::PatternStore{HeapInit,  HeapReleaseAll, HeapAllocate, HeapStore,  HeapRelease,
                                            HeapFetch, HeapNothing,    HeapNothing,  HeapNothing};
}

}  // namespace player
