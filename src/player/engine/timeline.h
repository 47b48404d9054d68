// Plays the loaded song through the engine alone, with no sound device and no timer, and
// measures its first pass: from the start until playback first comes back to a position
// (order, row) it has already played. A pattern loop's repeats do not count as a return.
#pragma once
#include <bitset>
#include <cstdint>
#include <vector>

namespace player {

struct RowStart {
  double seconds;  // time of the row's first tick from the start of the song
  std::uint8_t order;
  std::uint8_t row;
};

struct FirstPass {
  double seconds = 0;   // duration of the first pass
  bool ended = false;   // a return was found (or the song froze) within the tick limit
  bool frozen = false;  // a speed of 0 stopped the song, which ends the pass
  std::uint64_t ticks = 0;
  std::vector<RowStart> rows;  // every row start of the pass, when asked for
};

// Follows playback tick by tick (fed from the sequencer's tickObserver) and tells when it
// comes back to a position (order, row) already played in the current pass. Time is the
// song's own clock: 2.5 / tempo seconds per tick.
class PassTracker {
 public:
  // Forgets the positions played; the clock keeps running unless restarted.
  void NewPass();
  void Restart();
  // One tick, after the sequencer ran it. Returns true when the tick started a row that
  // this pass had played already (the pass ends there; the tick is not counted), or when
  // a speed of 0 froze the song.
  bool OnTick(bool rowProcessed);

  double seconds() const { return now_; }  // the clock after the ticks fed
  double passStart() const { return passStart_; }
  bool frozen() const { return frozen_; }
  std::vector<RowStart>* rows = nullptr;  // every row start, when set

 private:
  std::bitset<256 * 64> played_;
  double now_ = 0;
  double passStart_ = 0;
  bool loopWasActive_ = false;
  std::uint16_t loopCountBefore_ = 0;
  bool frozen_ = false;
};

// Starts the loaded song as PlayerStart does, but without touching the sound device, and
// calls SequencerTick until the pass ends (or tickLimit ticks have run); leaves `playing`
// clear and the voice records and lastVoice as it found them. No tick source may run meanwhile.
// Without a loaded song, or while the song plays, it does nothing and returns an empty pass.
FirstPass FirstPassDuration(bool withTimeline = false, std::uint64_t tickLimit = 10'000'000);

}  // namespace player
