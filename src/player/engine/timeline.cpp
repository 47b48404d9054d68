#include "player/engine/timeline.h"

#include <algorithm>
#include <iterator>

#include "pc/cpu.h"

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
  NewPass();
}

bool PassTracker::OnTick(bool rowProcessed) {
  const PlayerState& ps = playerState;
  if (rowProcessed) {
    const std::size_t key = ps.order * 256u + ps.row;
    if (played_[key]) return true;
    played_[key] = true;
    if (rows != nullptr) rows->push_back({now_, ps.order, ps.row, ps.speed, ps.tempo, ps.globalVolume});
    // A pattern loop jumping back on this row: the rows it repeats are no return.
    if (ps.loopJumped && ps.nextOrder == ps.order && ps.nextRow <= ps.row) {
      for (unsigned r = ps.nextRow; r <= ps.row; ++r) played_[ps.order * 256u + r] = false;
    }
  }
  now_ += 2.5 / (ps.tempo > 0 ? ps.tempo : kTickTempoFallback);
  if (ps.speed <= 0) {
    frozen_ = true;
    return true;
  }
  return false;
}

void PassTracker::Reposition(const FirstPass* firstPass, double at) {
  played_.reset();
  if (firstPass != nullptr) {
    for (const RowStart& start : firstPass->rows) {
      if (start.seconds < at) played_[start.order * 256u + start.row] = true;
    }
  }
  passStart_ = now_ - at;
  frozen_ = false;
}

const RowStart* FirstStartOf(const FirstPass& pass, std::uint8_t order, std::uint8_t row) {
  for (const RowStart& start : pass.rows) {
    if (start.order == order && start.row == row) return &start;
  }
  return nullptr;
}

const RowStart* RowAtSongTime(const FirstPass& pass, double seconds) {
  if (pass.rows.empty() || seconds >= pass.seconds) return nullptr;
  // The rows are in the order played, their times rising.
  auto after = std::upper_bound(pass.rows.begin(), pass.rows.end(), seconds,
                                [](double t, const RowStart& start) { return t < start.seconds; });
  if (after == pass.rows.begin()) return &pass.rows.front();
  const RowStart& playing = *std::prev(after);
  return FirstStartOf(pass, playing.order, playing.row);
}

void SeekToRow(const RowStart& start) {
  const std::uint16_t flags = pc::PushFlags();
  pc::Cli();
  playerState.speed = start.speed;
  if (start.tempo != playerState.tempo && start.tempo > 0) SetTempo(static_cast<std::uint8_t>(start.tempo));
  playerState.globalVolume = start.globalVolume;
  JumpToRow(start.order, start.row);
  pc::PopFlags(flags);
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
