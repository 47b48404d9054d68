// The replaceable store that keeps pattern data: a table of nine operations, filled as a
// whole by one backend (the heap backend at start, or the XMS backend).
#pragma once
#include <cstdint>
#include "player/song.h"

namespace player {

struct PatternStore {
  void (*Init)(std::uint16_t count, std::uint16_t size);
  void (*ReleaseAll)();
  void (*Allocate)(std::uint16_t pattern);
  void (*Store)(std::uint16_t pattern, const void* source);
  void (*Release)(std::uint16_t pattern);
  PatternCell* (*Fetch)(std::uint16_t pattern);
  void (*Announce)(std::uint16_t pattern);
  void (*BeginRow)(std::uint16_t pattern);
  void (*EndRow)(std::uint16_t pattern);
};

extern PatternStore patternStore;
extern std::uint16_t patternSize;  // bytes per pattern, given to Init

// Fills the table with the heap backend and forgets its blocks.
void InstallHeapStore();

}  // namespace player
