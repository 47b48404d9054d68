#include "playback.h"

#include "info.h"

#include "devices/config.h"
#include "devices/detect.h"
#include "memory/xms.h"
#include "pc/cpu.h"
#include "pc/time.h"
#include "player/engine/control.h"
#include "player/engine/sequencer.h"
#include "player/engine/state.h"
#include "player/load/module.h"
#include "player/song.h"

namespace modplay {

Job job;

namespace {

player::PassTracker tracker;
bool passEnded = false;
double endAt = 0;  // the song's clock when the last pass ended
constexpr pc::Nanos kLongest = 4 * 3600 * pc::kSecond;

void WatchTick(bool rowProcessed) {
  if (passEnded) return;
  if (tracker.OnTick(rowProcessed)) {
    // With a time to play, passes only count; the song goes on until the time is up.
    const bool timed = job.seconds > 0;
    if (tracker.frozen() || (++job.passesDone >= job.loops && !timed)) {
      passEnded = true;
      endAt = tracker.seconds();
      return;
    }
    // The next pass starts on this row: count it as its first.
    tracker.NewPass();
    tracker.OnTick(rowProcessed);
  }
  job.songSeconds = tracker.seconds();
}

// Moves playback to the start of another order, as a position jump would.
void Jump(int direction) {
  player::PlayerState& ps = player::playerState;
  int target = ps.order + direction;
  if (target < 0) target = 0;
  if (target >= player::song.songLength) target = 0;
  std::uint16_t flags = pc::PushFlags();
  pc::Cli();
  ps.nextOrder = static_cast<std::uint8_t>(target);
  ps.nextRow = 0;
  ps.tick = static_cast<std::uint8_t>(ps.speed > 0 ? ps.speed : 0);  // the next tick starts the row
  ps.jumpPending = 1;
  ps.patternDelay = 0;
  tracker.NewPass();
  pc::PopFlags(flags);
}

}  // namespace

void PlaybackProgram() {
  player::PlayerUnitInit();
  devices::ConfigureDevice(devices::DetectDevice(0));
  memory::InstallXmsStore();
  player::PlayerInit();
  player::LoadModule(job.dosName);
  job.loadStatus = player::song.loadStatus;
  job.loaded = player::song.loaded != 0;
  if (!job.loaded) {
    player::PlayerShutdown();
    memory::ReleaseXmsStore();
    return;
  }
  {
    // The engine alone measures the first pass; no tick source may run meanwhile.
    std::uint16_t flags = pc::PushFlags();
    pc::Cli();
    job.firstPass = player::FirstPassDuration(false);
    pc::PopFlags(flags);
  }
  if (job.infoOnly) job.infoText = SongInfo(job.displayName, job.firstPass.seconds, job.firstPass.frozen);
  if (!job.infoOnly) {
    tracker = player::PassTracker{};
    tracker.Restart();
    tracker.rows = job.wantTimeline ? &job.timeline : nullptr;
    passEnded = false;
    job.passesDone = 0;
    player::tickObserver = WatchTick;
    job.startTime = pc::Now();
    job.started = true;
    player::PlayerStart();
    const pc::Nanos start = job.startTime;
    const auto stopAt = static_cast<pc::Nanos>(job.seconds * 1e9);
    for (;;) {
      pc::Idle();
      job.order = player::playerState.order;
      job.row = player::playerState.row;
      if (job.requests.quit) break;
      if (job.requests.jump != 0) {
        Jump(job.requests.jump);
        job.requests.jump = 0;
      }
      const pc::Nanos played = pc::Now() - start;
      job.playedTime = played;
      if (job.seconds > 0) {
        if (played >= stopAt) break;
        continue;
      }
      // The mixer runs ahead of what is heard; stop when the song's clock is reached.
      if (passEnded && played >= static_cast<pc::Nanos>(endAt * 1e9)) break;
      if (played > kLongest) break;  // a song that never comes back stops here
    }
    job.endTime = pc::Now();
    player::tickObserver = nullptr;
    player::PlayerStop();
  }
  player::FreeSong();
  memory::ReleaseXmsStore();
  player::PlayerShutdown();
}

}  // namespace modplay
