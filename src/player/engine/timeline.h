// Plays the loaded song through the engine alone, with no sound device and no timer, and
// measures its first pass: from the start until the song really repeats, that is until
// it comes back to a row in a state that decides what follows as it did before (the same
// order, row and pattern-loop state), whatever path led there.
#pragma once
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "player/song.h"

namespace player {

struct RowStart {
  double seconds;  // time of the row's first tick from the start of the song
  std::uint8_t order;
  std::uint8_t row;
  // What the row started with.
  std::int16_t speed = 0;
  std::int16_t tempo = 0;
  std::uint8_t globalVolume = 64;
};

struct FirstPass {
  double seconds = 0;   // duration of the first pass
  bool ended = false;   // a repeat was found (or the song froze) within the tick limit
  bool frozen = false;  // a speed of 0 stopped the song, which ends the pass
  std::uint64_t ticks = 0;     // ticks of the pass
  std::size_t rowStarts = 0;   // row starts of the pass
  // The row start (an index into the pass's row starts) at which the song goes on after
  // the pass: every later pass plays the row starts from there to the end again.
  std::size_t repeatFrom = 0;
  std::vector<RowStart> rows;  // every row start of the pass, when asked for
};

// The state besides the song position that decides which rows come next, as bytes: the
// pattern loops' start rows, whether they run, and their counts (the song's, and each
// channel's own). Two arrivals at one row with the same state go on the same way.
void AppendLoopState(std::string& key);

// Follows playback tick by tick (fed from the sequencer's tickObserver) and tells where a
// pass ends. Time is the song's own clock: 2.5 / tempo seconds per tick.
//
// Following a measured first pass, a pass ends where that pass says: the first one after
// its row starts, each later one after those from its repeatFrom on. Without one, or once
// playback leaves the measured rows, a pass ends at the first row reached again in a
// state it was reached in before during the pass.
class PassTracker {
 public:
  // Follows the passes of `pass` (which must outlive the tracker's use), or none.
  void Follow(const FirstPass* pass);
  // The next pass begins; the clock keeps running unless restarted.
  void NewPass();
  void Restart();
  // One tick, after the sequencer ran it. Returns true when the tick started the row that
  // begins the next pass (the pass ends there; the tick is not counted), or when a speed
  // of 0 froze the song.
  bool OnTick(bool rowProcessed);

  // After a move of playback by the listener to the row start `index` of the followed
  // first pass, with the state it had there (SeekToRowStart): the pass goes on from its
  // song time there and ends where the first pass ends.
  void Reposition(std::size_t index);
  // After a move to a row the first pass does not reach that way: the pass goes on from
  // the song time it had, and ends at the first row that comes back.
  void Lose();

  double seconds() const { return now_; }  // the clock after the ticks fed
  double passStart() const { return passStart_; }
  double passSeconds() const { return now_ - passStart_; }  // song time in this pass
  bool frozen() const { return frozen_; }
  std::vector<RowStart>* rows = nullptr;  // every row start, when set

  // While not following: where the row just started (the one OnTick returned true for)
  // was first reached in this pass, as an index of the pass's row starts.
  std::size_t repeatOf() const { return repeatOf_; }

 private:
  bool Repeats();

  const FirstPass* follow_ = nullptr;
  std::size_t cursor_ = 0;  // following: the followed row start that comes next
  std::unordered_map<std::string, std::size_t> seen_;  // not following: state -> row start
  std::string key_;         // the loop state after the last tick (that of the next row)
  std::size_t started_ = 0;  // row starts in this pass
  std::size_t repeatOf_ = 0;
  double now_ = 0;
  double passStart_ = 0;
  bool frozen_ = false;
};

// The first start of (order, row) in a pass measured with its timeline; null when the
// pass never plays that row.
const RowStart* FirstStartOf(const FirstPass& pass, std::uint8_t order, std::uint8_t row);
// The row start playing at `seconds` of song time; null for a time at or past the end of
// the pass or without a timeline.
const RowStart* RowAtSongTime(const FirstPass& pass, double seconds);

// Moves playback, while the song plays, to the row start `index` of the measured pass
// with the whole state the engine had there (speed, tempo, global volume, loops, effect
// memories, volumes and pans): the engine alone plays the song from its start up to that
// row, which the next tick starts. The voices fall silent until their next notes, as at a
// start, with the pans and periods of that place; their drivers' words are kept. No tick
// source may run meanwhile (the tick interrupt is held).
void SeekToRowStart(const FirstPass& pass, std::size_t index);

// Starts the loaded song as PlayerStart does, but without touching the sound device, and
// calls SequencerTick until the pass ends (or tickLimit ticks have run); leaves `playing`
// clear and the voice records and lastVoice as it found them. No tick source may run meanwhile.
// Without a loaded song, or while the song plays, it does nothing and returns an empty pass.
FirstPass FirstPassDuration(bool withTimeline = false, std::uint64_t tickLimit = 10'000'000);

}  // namespace player
