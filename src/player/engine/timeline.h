// Plays the loaded song through the engine alone, with no sound device and no timer, and
// measures its first pass: from the start until playback first comes back to a position
// (order, row) it has already played. A pattern loop's repeats do not count as a return.
#pragma once
#include <cstdint>
#include <vector>

namespace player {

struct RowStart {
  double seconds;  // time of the row's first tick from the start of the song
  std::uint8_t order;
  std::uint8_t row;
};

struct FirstPass {
  double seconds = 0;     // duration of the first pass
  bool ended = false;     // a return was found (or the song froze) within the tick limit
  bool frozen = false;    // a speed of 0 stopped the song, which ends the pass
  std::uint64_t ticks = 0;
  std::vector<RowStart> rows;  // every row start of the pass, when asked for
};

// Starts the song from its beginning the way PlayerStart does, minus the device, then
// calls SequencerTick until the pass ends, counting 2.5 / tempo seconds per tick.
// Changes the engine's state like playback does and leaves `playing` clear.
FirstPass FirstPassDuration(bool withTimeline = false, std::uint64_t tickLimit = 10'000'000);

}  // namespace player
