// The player as a program uses it: a song brought up on its sound device, started, played
// frame by frame, moved and ended. The intro, modplay and any other front end bring their
// songs up and down through it.
//
// It runs as the program on the machine (under pc::rt::RunProgram), as the intro does on
// the PC: the song plays from the card's interrupts while the program waits.
#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

#include "devices/detect.h"
#include "pc/time.h"
#include "player/engine/timeline.h"
#include "player/rules.h"

namespace music {

// The caller's own steps, run between the bring-up's at their places in the intro's start-up.
struct StartUpSteps {
  void (*afterUnitInit)() = nullptr;  // the intro: text mode
  void (*afterDevice)() = nullptr;    // the intro: the device report and the tables
  void (*beforePlayer)() = nullptr;   // the intro: its frame buffers
};

struct Setup {
  // The sound device; without one it is found in the environment (ULTRASND, else BLASTER)
  // as the intro finds it.
  std::optional<devices::DeviceChoice> device;
  // The rules the song plays by: the intro's player, or the trackers' that wrote it.
  player::RuleSet rules = player::RuleSet::Intro;
  StartUpSteps steps;
};

// Who follows playback, from the interrupt that runs the ticks, while the song plays.
struct Watchers {
  void (*tick)(bool rowProcessed) = nullptr;  // after every tick (player::tickObserver)
  void (*heard)(std::int64_t when) = nullptr;  // when the ticks' requests sound (hooks::heardObserver)
};

// Where playback is: the song position and what the ticks run since Start add up to.
struct Frame {
  std::uint8_t order = 0;
  std::uint8_t row = 0;
  std::uint8_t tick = 0;  // the row's ticks run so far (1 after its first)
  std::int16_t speed = 0;
  std::int16_t tempo = 0;
  bool playing = false;
  std::uint64_t ticks = 0;  // ticks played since Start
  pc::Nanos played = 0;     // emulated time since Start
  int backgroundNotes = 0;  // notes that new note actions keep playing beside the channels' (IT)
};

// The rules chosen, then the bring-up in the order of the intro's start-up: PlayerUnitInit,
// the device chosen (or detected) and configured, InstallXmsStore, PlayerInit,
// LoadModule(module). The song is loaded, not started. Returns whether it loaded
// (song.loadStatus says why not).
bool Open(std::string_view module, const Setup& setup = {});
// PlayerStart, with the watchers following playback from its first tick.
void Start(const Watchers& watchers = {});
// Lets the machine run until the player has run its next tick (the software mixer runs
// several at once), or for kLongestFrame when none comes (no device, no song, a song that
// stopped). Returns where playback is then.
Frame PlayFrame();
constexpr pc::Nanos kLongestFrame = 250 * pc::kMillisecond;
// Where playback is now.
Frame Where();
// The ticks played since Start (Where().ticks): the position changes only with them, so a
// caller that polls reads Where() again only when they move.
std::uint64_t TicksPlayed();
// The normal end: PlayerStop, FreeSong, ReleaseXmsStore, PlayerShutdown; the watchers stop.
void End();
// The Esc path and a run-time error: the player stopped and shut down first (when it was
// brought up), then FreeSong and ReleaseXmsStore.
void Abort();

// Moving a song that plays, by song time and to an order, as a front end's keys and its
// --seek ask: both find their row in the song's first pass, measured once before Start, so
// that playback goes on there in the state the song has there, as if played from its start
// (speed, tempo, global volume, loops, effect memories, volumes, pans); the voices fall
// silent until their next notes (music/position.cpp).

// Measures the first pass of the song just opened, with the engine alone (no tick source
// runs meanwhile; call it before Start), with every row start when `withTimeline`. The
// pass stays known until the next measure or Reset.
const player::FirstPass& MeasureFirstPass(bool withTimeline = true);
// The pass measured last (empty before a measure).
const player::FirstPass& FirstPass();

// Moves playback to the row start playing at `seconds` of song time in the first pass (in
// a pattern loop, the time through it that plays then). Returns that row start, or null
// (and nothing moves) at or past the end of the pass or without a measured timeline.
const player::RowStart* SeekTime(double seconds);
// Moves playback to the start of a row: to its first start in the first pass, when the
// pass plays it (returned), otherwise by a plain jump that keeps speed and tempo (null).
const player::RowStart* SetPosition(std::uint8_t order, std::uint8_t row = 0);

// No pass measured (part of Reset).
void ResetPosition();

// Program-start state of the music and of every layer under it (player, hooks, devices,
// memory): before each Open on a machine powered on afresh, in tests and benchmarks.
void Reset();

}  // namespace music
