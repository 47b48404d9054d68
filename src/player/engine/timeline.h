// Plays the loaded song through the engine alone, with no sound device and no timer, and
// measures its first pass: from the start until playback first comes back to a position
// (order, row) it has already played. A pattern loop's repeats do not count as a return.
#pragma once
#include <bitset>
#include <cstdint>
#include <vector>

#include "player/song.h"

namespace player {

struct RowStart {
  double seconds;  // time of the row's first tick from the start of the song
  std::uint8_t order;
  std::uint8_t row;
  // What the row started with: a seek to it restores them.
  std::int16_t speed = 0;
  std::int16_t tempo = 0;
  std::uint8_t globalVolume = 64;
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

  // After a move of the song position by the listener (a seek or a jump): the pass goes
  // on from song time `at`, and the rows that `firstPass` plays before that time count as
  // played, so that the pass ends where the first pass ends. Without a first pass (a
  // position it never plays) the positions played are forgotten.
  void Reposition(const FirstPass* firstPass, double at);

  double seconds() const { return now_; }  // the clock after the ticks fed
  double passStart() const { return passStart_; }
  double passSeconds() const { return now_ - passStart_; }  // song time in this pass
  bool frozen() const { return frozen_; }
  std::vector<RowStart>* rows = nullptr;  // every row start, when set

 private:
  std::bitset<256 * kMaxRows> played_;
  double now_ = 0;
  double passStart_ = 0;
  bool frozen_ = false;
};

// The first start of (order, row) in a pass measured with its timeline; null when the
// pass never plays that row.
const RowStart* FirstStartOf(const FirstPass& pass, std::uint8_t order, std::uint8_t row);
// The row playing at `seconds` of song time, at its first start (the first time through
// a pattern loop); null for a time at or past the end of the pass or without a timeline.
const RowStart* RowAtSongTime(const FirstPass& pass, double seconds);
// Moves playback to a row start of the first pass (JumpToRow) with the speed, tempo and
// global volume the pass had there: a seek by song time, as front ends call it while the
// song plays.
void SeekToRow(const RowStart& start);

// Starts the loaded song as PlayerStart does, but without touching the sound device, and
// calls SequencerTick until the pass ends (or tickLimit ticks have run); leaves `playing`
// clear and the voice records and lastVoice as it found them. No tick source may run meanwhile.
// Without a loaded song, or while the song plays, it does nothing and returns an empty pass.
FirstPass FirstPassDuration(bool withTimeline = false, std::uint64_t tickLimit = 10'000'000);

}  // namespace player
