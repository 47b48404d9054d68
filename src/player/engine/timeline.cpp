#include "player/engine/timeline.h"

#include <algorithm>
#include <iterator>

#include "hooks/ticks.h"
#include "hooks/voices.h"
#include "pc/cpu.h"
#include "player/engine/channelops.h"
#include "player/engine/control.h"
#include "player/engine/sequencer.h"
#include "player/engine/state.h"
#include "player/song.h"
#include "player/timer.h"

namespace player {
namespace {

// Tempo for the length of a tick should the state ever hold none (a song's tempo of 0).
constexpr std::int16_t kTickTempoFallback = 125;

// Writes `v` low byte first at `to`; returns the end.
char* Put16(char* to, std::uint16_t v) {
  to[0] = static_cast<char>(v & 0xFF);
  to[1] = static_cast<char>(v >> 8);
  return to + 2;
}

}  // namespace

void AppendLoopState(std::string& key) {
  // Built in place and appended at once: this runs at every tick of every measure.
  char bytes[6 + 6 * kMaxChannels];
  char* at = bytes;
  const PlayerState& ps = playerState;
  at = Put16(at, ps.loopStartRow);
  *at++ = static_cast<char>(ps.loopActive);
  at = Put16(at, ps.loopCount);
  *at++ = static_cast<char>(ps.loopBreakRow);
  // The channels' own loops, where the rules give each channel one: those not at rest,
  // each by its number, so that the key stays short. Only the channels the passes work on
  // leave their rest.
  const int played = PlayedChannels();
  for (int c = 0; c < played; ++c) {
    const ChannelState& ch = channelStates[c];
    if (ch.loopStartRow == 0 && ch.loopActive == 0 && ch.loopCount == 0) continue;
    *at++ = static_cast<char>(c);
    at = Put16(at, ch.loopStartRow);
    *at++ = static_cast<char>(ch.loopActive);
    at = Put16(at, ch.loopCount);
  }
  key.append(bytes, static_cast<std::size_t>(at - bytes));
}

void PassTracker::Follow(const FirstPass* pass) {
  follow_ = pass != nullptr && pass->ended && !pass->frozen && pass->rowStarts > 0 ? pass : nullptr;
  cursor_ = 0;
}

void PassTracker::NewPass() {
  seen_.clear();
  started_ = 0;
  frozen_ = false;
  passStart_ = now_;
  if (follow_ != nullptr) {
    // The song goes on where the first pass repeats from, at the song time it had there.
    cursor_ = follow_->repeatFrom;
    started_ = cursor_;
    if (cursor_ < follow_->rows.size()) passStart_ = now_ - follow_->rows[cursor_].seconds;
  }
}

void PassTracker::Restart() {
  now_ = 0;
  passStart_ = 0;
  cursor_ = 0;
  seen_.clear();
  started_ = 0;
  frozen_ = false;
  key_.clear();
  AppendLoopState(key_);
}

bool PassTracker::Repeats() {
  const PlayerState& ps = playerState;
  if (follow_ != nullptr) {
    if (cursor_ >= follow_->rowStarts) return true;
    const bool known = cursor_ < follow_->rows.size();
    if (!known || (follow_->rows[cursor_].order == ps.order && follow_->rows[cursor_].row == ps.row)) {
      ++cursor_;
      return false;
    }
    // Playback has left the measured rows: from here on, a return ends the pass.
    follow_ = nullptr;
    seen_.clear();
  }
  std::string key;
  key.push_back(static_cast<char>(ps.order));
  key.push_back(static_cast<char>(ps.row));
  key += key_;
  const auto [at, fresh] = seen_.try_emplace(std::move(key), started_);
  if (fresh) return false;
  repeatOf_ = at->second;
  return true;
}

bool PassTracker::OnTick(bool rowProcessed) {
  const PlayerState& ps = playerState;
  if (rowProcessed) {
    // The row's state is the one it was reached with; the tick is fed again, unchanged,
    // when it begins the next pass.
    if (Repeats()) return true;
    if (rows != nullptr) rows->push_back({now_, ps.order, ps.row, ps.speed, ps.tempo, ps.globalVolume});
    ++started_;
  }
  now_ += 2.5 / (ps.tempo > 0 ? ps.tempo : kTickTempoFallback);
  key_.clear();
  AppendLoopState(key_);
  if (ps.speed <= 0) {
    frozen_ = true;
    return true;
  }
  return false;
}

void PassTracker::Reposition(std::size_t index) {
  seen_.clear();
  frozen_ = false;
  key_.clear();
  AppendLoopState(key_);
  if (follow_ == nullptr || index >= follow_->rowStarts) return;
  cursor_ = index;
  started_ = index;
  if (index < follow_->rows.size()) passStart_ = now_ - follow_->rows[index].seconds;
}

void PassTracker::Lose() {
  follow_ = nullptr;
  seen_.clear();
  started_ = 0;
  frozen_ = false;
  key_.clear();
  AppendLoopState(key_);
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
  return &*std::prev(after);
}

namespace {

// The engine's own run of the song, with no sound device: the measure and the seek.
struct EngineRun {
  std::uint64_t ticks = 0;
  std::size_t rowStarts = 0;
};
EngineRun* running = nullptr;
PassTracker* measuring = nullptr;
bool measuredEnd = false;
std::vector<std::uint64_t>* ticksAtRowStart = nullptr;

void CountTick(bool rowProcessed) {
  if (measuring != nullptr) {
    if (measuring->OnTick(rowProcessed)) {
      measuredEnd = true;
    } else if (rowProcessed && ticksAtRowStart != nullptr) {
      ticksAtRowStart->push_back(running->ticks);
    }
  }
  if (rowProcessed) ++running->rowStarts;
}

// PlayerStart's preparation, `playing` then set, for the engine alone: no tick source may
// run, and the tick observer is the run's own while it lasts.
class SilentRun {
 public:
  SilentRun() : previous_(tickObserver) {
    running = &run;
    tickObserver = CountTick;
    PrepareStart();
    playerState.playing = 1;
  }
  ~SilentRun() {
    tickObserver = previous_;
    running = nullptr;
  }
  void Tick() {
    SequencerTick();
    ++run.ticks;
  }
  EngineRun run;

 private:
  void (*previous_)(bool);
};

}  // namespace

void SeekToRowStart(const FirstPass& pass, std::size_t index) {
  const std::uint16_t flags = pc::PushFlags();
  pc::Cli();
  // The drivers' words and the voices beyond the song's stay as the card has them.
  hooks::VoiceState before[hooks::kVoiceCount];
  std::copy(std::begin(hooks::voiceStates), std::end(hooks::voiceStates), before);
  const std::uint16_t chain = hooks::pacing.chainAccumulator;  // the system timer's, not the song's
  // The pacing starts from the song's own tempo, as at PlayerStart, and follows the tempo
  // effects on the way.
  const std::int16_t startTempo = song.initialTempo != 0 ? song.initialTempo : kTickTempoFallback;
  PaceTicks(static_cast<std::uint32_t>(startTempo), false);
  {
    SilentRun silent;
    // Up to the end of the tick before the row's first: the next tick starts it.
    const std::uint64_t limit = pass.ticks + 1;
    auto nextTickStartsRow = [] {
      const PlayerState& ps = playerState;
      return ps.speed > 0 && (ps.tick == 0 || (ps.tick >= ps.speed && ps.patternDelay == 0));
    };
    while (silent.run.ticks < limit && !(silent.run.rowStarts == index && nextTickStartsRow())) silent.Tick();
  }
  const int played = PlayedChannels();
  for (int v = 0; v < hooks::kVoiceCount; ++v) {
    hooks::VoiceState& voice = hooks::voiceStates[v];
    if (v >= played) {
      voice = before[v];
      continue;
    }
    // Silent until the voice's next note, with the pan and period of this place.
    voice.gusVolume = before[v].gusVolume;
    voice.gusTarget = before[v].gusTarget;
    voice.audible = before[v].audible;
    voice.volume = 0;
    voice.instrument = 0;
    voice.flags = hooks::VF_CUT | hooks::VF_VOLUME | hooks::VF_PAN;
  }
  hooks::pacing.chainAccumulator = chain;
  pc::PopFlags(flags);
}

FirstPass FirstPassDuration(bool withTimeline, std::uint64_t tickLimit) {
  FirstPass pass;
  if (!song.loaded || playerState.playing) return pass;
  // The drivers read the voice records; they find them as they were once the measure ends.
  hooks::VoiceState savedVoices[hooks::kVoiceCount];
  std::copy(std::begin(hooks::voiceStates), std::end(hooks::voiceStates), savedVoices);
  const std::int16_t savedLastVoice = hooks::lastVoice;
  // So do the tick sources their pacing, which the song's tempo changes set.
  const hooks::TickPacing savedPacing = hooks::pacing;
  PassTracker tracker;
  std::vector<RowStart> rows;
  std::vector<std::uint64_t> ticksAt;
  tracker.rows = &rows;
  measuring = &tracker;
  measuredEnd = false;
  ticksAtRowStart = &ticksAt;
  {
    SilentRun silent;
    tracker.Restart();
    while (silent.run.ticks < tickLimit && !measuredEnd) silent.Tick();
    pass.ticks = silent.run.ticks;
  }
  measuring = nullptr;
  ticksAtRowStart = nullptr;
  pass.ended = measuredEnd;
  pass.frozen = tracker.frozen();
  pass.seconds = tracker.seconds();
  if (pass.ended && !pass.frozen) {
    // The row that came back is not part of the pass.
    --pass.ticks;
    // Rows reached in different states that went on the same way (a loop's start row
    // left from before, say) are the repeat already: the pass ends where the rows before
    // the return last matched the rows before the row it returned to, at the same speed
    // and tempo.
    auto same = [](const RowStart& a, const RowStart& b) {
      return a.order == b.order && a.row == b.row && a.speed == b.speed && a.tempo == b.tempo;
    };
    std::size_t end = rows.size();
    std::size_t from = tracker.repeatOf();
    while (from > 0 && same(rows[end - 1], rows[from - 1])) {
      --end;
      --from;
    }
    if (end < rows.size()) {
      pass.seconds = rows[end].seconds;
      pass.ticks = ticksAt[end];
      rows.resize(end);
    }
    pass.repeatFrom = from;
  }
  pass.rowStarts = rows.size();
  if (withTimeline) pass.rows = std::move(rows);
  playerState.playing = 0;
  hooks::lastVoice = savedLastVoice;
  std::copy(std::begin(savedVoices), std::end(savedVoices), hooks::voiceStates);
  hooks::pacing = savedPacing;
  return pass;
}

}  // namespace player
