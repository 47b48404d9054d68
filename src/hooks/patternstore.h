// The pattern store: nine replaceable operations through which the loaders put patterns
// in and the sequencer gets them back. One backend fills the table as a whole (the heap
// store at program start, or the XMS store) in the main program, before a song is loaded.
// A pattern is patternSize bytes of cells; the store moves bytes and never reads a cell.
#pragma once
#include <cstdint>

namespace hooks {

// Block numbers a store keeps, and the number that names none.
constexpr int kPatternBlocks = 1024;
constexpr std::uint16_t kNoBlock = 0xFFFF;

struct PatternStore {
  // Once per load, before any Allocate: forgets every pattern (the caller has released
  // them) and takes the size of a pattern.
  void (*Init)(std::uint16_t count, std::uint16_t size);
  void (*ReleaseAll)();
  // Makes room for one pattern: 0, or the load status that refuses it.
  std::uint16_t (*Allocate)(std::uint16_t pattern);
  void (*Store)(std::uint16_t pattern, const void* source);
  void (*Release)(std::uint16_t pattern);
  // The pattern's bytes, valid from the BeginRow before to the EndRow after the row is
  // read; null for a pattern without a block.
  std::uint8_t* (*Fetch)(std::uint16_t pattern);
  // Playback (in the tick interrupt: no allocation, no DOS): the pattern expected next, and
  // the bracket around reading a row.
  void (*Announce)(std::uint16_t pattern);
  void (*BeginRow)(std::uint16_t pattern);
  void (*EndRow)(std::uint16_t pattern);
};

extern PatternStore patternStore;
extern std::uint16_t patternSize;  // bytes per pattern, given to Init

}  // namespace hooks
