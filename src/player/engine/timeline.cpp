#include "player/engine/timeline.h"

#include <algorithm>
#include <iterator>

#include "player/engine/control.h"
#include "player/engine/sequencer.h"
#include "player/engine/state.h"
#include "player/song.h"

namespace player {
namespace {

// Tempo for the length of a tick should the state ever hold none (a song's tempo of 0).
constexpr std::int16_t kTickTempoFallback = 125;

}  // namespace

void PassTracker::NewPass() {
  played_.reset();
  passStart_ = now_;
  frozen_ = false;
}

void PassTracker::Restart() {
  now_ = 0;
  loopWasActive_ = false;
  loopCountBefore_ = 0;
  NewPass();
}

bool PassTracker::OnTick(bool rowProcessed) {
  const PlayerState& ps = playerState;
  if (rowProcessed) {
    const std::size_t key = ps.order * 64u + ps.row;
    if (played_[key]) return true;
    played_[key] = true;
    if (rows != nullptr) rows->push_back({now_, ps.order, ps.row});
    // A pattern loop jumping back on this row: the rows it repeats are no return.
    const bool loopJump = ps.loopActive && (!loopWasActive_ || ps.loopCount < loopCountBefore_);
    if (loopJump && ps.nextOrder == ps.order && ps.nextRow <= ps.row) {
      for (unsigned r = ps.nextRow; r <= ps.row; ++r) played_[ps.order * 64u + r] = false;
    }
    loopWasActive_ = ps.loopActive != 0;
    loopCountBefore_ = ps.loopCount;
  }
  now_ += 2.5 / (ps.tempo > 0 ? ps.tempo : kTickTempoFallback);
  if (ps.speed <= 0) {
    frozen_ = true;
    return true;
  }
  return false;
}

namespace {

PassTracker* measuring = nullptr;
bool measuredEnd = false;

void MeasureTick(bool rowProcessed) {
  if (measuring->OnTick(rowProcessed)) measuredEnd = true;
}

}  // namespace

FirstPass FirstPassDuration(bool withTimeline, std::uint64_t tickLimit) {
  FirstPass pass;
  if (!song.loaded || playerState.playing) return pass;
  // The drivers read the voice records; they find them as they were once the measure ends.
  hooks::VoiceState savedVoices[hooks::kVoiceCount];
  std::copy(std::begin(hooks::voiceStates), std::end(hooks::voiceStates), savedVoices);
  const std::int16_t savedLastVoice = hooks::lastVoice;
  PassTracker tracker;
  tracker.Restart();
  if (withTimeline) tracker.rows = &pass.rows;
  PrepareStart();
  playerState.playing = 1;
  auto* previousObserver = tickObserver;
  measuring = &tracker;
  measuredEnd = false;
  tickObserver = MeasureTick;
  while (pass.ticks < tickLimit && !measuredEnd) {
    SequencerTick();
    ++pass.ticks;
  }
  tickObserver = previousObserver;
  measuring = nullptr;
  pass.ended = measuredEnd;
  pass.frozen = tracker.frozen();
  pass.seconds = tracker.seconds();
  playerState.playing = 0;
  hooks::lastVoice = savedLastVoice;
  std::copy(std::begin(savedVoices), std::end(savedVoices), hooks::voiceStates);
  return pass;
}

}  // namespace player
