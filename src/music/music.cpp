/*
 * Brings a song up, plays it and takes it down by calling the player, device and memory layers in
 * a fixed order. Start hooks CountTick into the player, and the count it raises is what PlayFrame
 * waits on and Where reports. Open sets playerUp, which tells Abort whether there is a player to
 * shut down.
 */
#include "music/music.h"

#include "devices/reset.h"
#include "hooks/reset.h"
#include "hooks/ticks.h"
#include "memory/reset.h"
#include "memory/xmsstore.h"
#include "pc/cpu.h"
#include "player/engine/control.h"
#include "player/engine/itchannel.h"
#include "player/engine/sequencer.h"
#include "player/engine/state.h"
#include "player/load/module.h"
#include "player/reset.h"

namespace music {
namespace {

// Whether PlayerInit has run, so that an early failure releases only what was taken.
bool playerUp = false;
Watchers watchers;
std::uint64_t ticks = 0;
pc::Nanos startedAt = 0;

void Run(void (*step)()) {
  if (step != nullptr) step();
}

void CountTick(bool rowProcessed) {
  ++ticks;
  if (watchers.tick != nullptr) watchers.tick(rowProcessed);
}

// Removes an observer only if it is still the one Start installed, so the comparison must come
// before watchers is cleared.
void StopWatching() {
  if (player::tickObserver == CountTick) player::tickObserver = nullptr;
  if (hooks::heardObserver == watchers.heard) hooks::heardObserver = nullptr;
  watchers = {};
}

}  // namespace

bool Open(std::string_view module, const Setup& setup) {
  player::SelectRules(setup.rules);
  player::PlayerUnitInit();
  Run(setup.steps.afterUnitInit);
  devices::ConfigureDevice(setup.device ? devices::ChooseDevice(*setup.device) : devices::DetectDevice(0));
  Run(setup.steps.afterDevice);
  // A non-zero result leaves hooks::patternStore as it was, and loading goes on with that table.
  memory::InstallXmsStore();
  Run(setup.steps.beforePlayer);
  player::PlayerInit();
  // Set before LoadModule, so an Abort during loading still shuts the player down.
  playerUp = true;
  player::LoadModule(module);
  return player::song.loaded != 0;
}

void Start(const Watchers& watch) {
  watchers = watch;
  ticks = 0;
  startedAt = pc::Now();
  player::tickObserver = CountTick;
  hooks::heardObserver = watchers.heard;
  player::PlayerStart();
}

Frame PlayFrame() {
  // Entered at 41 ticks, the wait ends at 42 or more, or still at 41 once kLongestFrame has
  // passed.
  const std::uint64_t before = ticks;
  const pc::Nanos until = pc::Now() + kLongestFrame;
  while (ticks == before && pc::Now() < until) pc::Idle();
  return Where();
}

Frame Where() {
  const player::PlayerState& s = player::playerState;
  return Frame{s.order, s.row, s.tick, s.speed, s.tempo, s.playing != 0, ticks, pc::Now() - startedAt,
               player::ItBackgroundNotes()};
}

std::uint64_t TicksPlayed() { return ticks; }

void End() {
  StopWatching();
  player::PlayerStop();
  player::FreeSong();
  memory::ReleaseXmsStore();
  player::PlayerShutdown();
  playerUp = false;
}

void Abort() {
  StopWatching();
  if (playerUp) {
    player::PlayerStop();
    player::PlayerShutdown();
    // Cleared so that a second Abort skips the player.
    playerUp = false;
  }
  player::FreeSong();
  memory::ReleaseXmsStore();
}

void Reset() {
  playerUp = false;
  watchers = {};
  ticks = 0;
  startedAt = 0;
  ResetPosition();
  player::ResetPlayer();
  hooks::ResetHooks();
  devices::ResetDevices();
  memory::ResetMemoryServices();
}

}  // namespace music
