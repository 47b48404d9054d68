/*
 * Brings the sound device, pattern store, player and song up in one fixed order and takes them
 * down by either of two paths. AbortSong can be called from a half-finished start-up, because
 * playerUp is set only once PlayerInit has returned.
 */
#include "intro/music.h"

#include "devices/detect.h"
#include "memory/xms.h"
#include "player/engine/control.h"
#include "player/load/module.h"

namespace intro {
namespace {

// Whether PlayerInit has run, so that an early failure releases only what was taken.
bool playerUp = false;

void Run(void (*step)()) {
  if (step != nullptr) step();
}

}  // namespace

void BringUpSong(std::string_view module, const StartUpSteps& steps) {
  player::PlayerUnitInit();
  Run(steps.afterUnitInit);
  devices::ConfigureDevice(devices::DetectDevice(0));
  Run(steps.afterDevice);
  // The result is not looked at: xms.cpp replaces the pattern store's hooks only on success, so
  // otherwise they stay as they were.
  memory::InstallXmsStore();
  Run(steps.beforePlayer);
  player::PlayerInit();
  playerUp = true;
  player::LoadModule(module);
}

void TearDownSong() {
  player::PlayerStop();
  player::FreeSong();
  memory::ReleaseXmsStore();
  player::PlayerShutdown();
  playerUp = false;
}

void AbortSong() {
  if (playerUp) {
    player::PlayerStop();
    player::PlayerShutdown();
    playerUp = false;
  }
  player::FreeSong();
  memory::ReleaseXmsStore();
}

void ResetMusic() { playerUp = false; }

}  // namespace intro
