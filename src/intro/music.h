// The music's way into and out of a program, shared by the intro and modplay: the player's
// unit, the sound device from the environment, the XMS pattern store, the player and the
// song, brought up in the order of the intro's start-up, and the two ways down again.
#pragma once
#include <string_view>

namespace intro {

// The caller's own steps, run between the music's at their places in the start-up.
struct StartUpSteps {
  void (*afterUnitInit)() = nullptr;  // the intro: text mode
  void (*afterDevice)() = nullptr;    // the intro: the device report and the tables
  void (*beforePlayer)() = nullptr;   // the intro: its frame buffers
};

// PlayerUnitInit, the device detected (ULTRASND, else BLASTER) and configured,
// InstallXmsStore, PlayerInit, LoadModule(module). The song is loaded, not started:
// song.loaded tells whether it can be.
void BringUpSong(std::string_view module, const StartUpSteps& steps = {});
// The normal end: PlayerStop, FreeSong, ReleaseXmsStore, PlayerShutdown.
void TearDownSong();
// The Esc path and a run-time error: the player stopped and shut down first (when it was
// brought up), then FreeSong and ReleaseXmsStore.
void AbortSong();

// Program-start state (tests run the program more than once).
void ResetMusic();

}  // namespace intro
