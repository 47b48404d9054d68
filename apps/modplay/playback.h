// The player program that modplay runs on the emulated machine: the same detection,
// loaders, engine and drivers as the intro, and the end of the song by its passes.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "devices/detect.h"
#include "level.h"
#include "player/engine/timeline.h"
#include "player/rules.h"

namespace modplay {

// What the host side asks of the program while it plays (set between emulated steps).
struct Requests {
  bool quit = false;      // stop playing (this file: see fileStep)
  int fileStep = 0;       // with quit: -1 the previous file, +1 the next, 0 none (the end)
  int jump = 0;           // -1: previous order, +1: next order
  double seekBy = 0;      // move this many seconds of song time
};

struct Job {
  // Input.
  std::string dosName;   // the module's name on the machine's drive
  std::optional<devices::DeviceChoice> device;  // the card the drivers use (none: the environment's)
  double seconds = 0;    // play this long (emulated seconds) instead of passes
  int loops = 1;         // passes; 0: until stopped
  double seekSeconds = 0;  // start at this song time
  bool stopAtPassEnd = false;  // with `seconds`: stop at the pass's end if it comes first
  bool wantTimeline = false;
  bool infoOnly = false;  // load, measure the first pass, stop
  // Measure the first pass before playing. Its length and rows serve --info, the passes,
  // the status line's total, seeking and the keys' moves; a timed run that shows and moves
  // nothing starts without it (its passes are then found as they play).
  bool measurePass = true;
  player::RuleSet rules = player::RuleSet::Tracker;  // the song plays by them
  std::string displayName;  // the file as the user named it
  Device card = Device::Gus;       // for --info's gain line
  std::optional<double> gainDb;    // --gain, when given
  // Output.
  int loadStatus = 0;
  std::string loadRefusal;  // the loader's reason in words, when it gave one
  bool loaded = false;
  std::string format;     // the song's format: "MOD", "S3M", "XM" or "IT"
  int channels = 0;
  int orders = 0;
  SongLevel level;        // what the default gain after the card depends on
  player::FirstPass firstPass;  // of the song as loaded
  std::vector<player::RowStart> timeline;
  std::vector<std::int64_t> heardAt;  // emulated ns at which each row's first tick sounds
  std::string infoText;  // --info's report, made while the song is loaded
  int passesDone = 0;
  double passSeconds = 0;  // the song's own time in the pass playing
  bool seekPastEnd = false;  // the song ends before seekSeconds: nothing played
  bool started = false;     // PlayerStart has run
  bool ended = false;       // its playback is over
  bool timeUp = false;      // it ended at the time asked for
  std::int64_t startTime = 0;  // emulated nanoseconds at PlayerStart
  std::int64_t endTime = 0;    // and where the output ends: the end of the last pass as
                               // heard, or the time asked for (0: the stop)
  std::int64_t playedTime = 0; // emulated nanoseconds played so far
  std::int64_t endsAt = 0;     // where the output will end, once that is known (0: not yet)
  // Live state for the status line.
  Requests requests;
  std::uint8_t order = 0, row = 0;
  int backgroundNotes = 0;
};

extern Job job;

// A row of the timeline and when its first tick is heard (emulated ns).
struct HeardRow {
  player::RowStart row;
  std::int64_t heardAt;
};
// Hands over, oldest first, the rows of job.timeline heard before `before`, and forgets
// them, so that a long run's timeline can go to its file as it plays.
void TakeHeardRows(std::int64_t before, std::vector<HeardRow>& out);

// The program: runs under pc::rt::RunProgram after pc::PowerOn.
void PlaybackProgram();

}  // namespace modplay
