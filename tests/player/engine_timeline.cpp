/*
 * Measures how long a module file plays by loading it inside a freshly powered-on machine, and
 * turns the resulting row starts into text. MeasureFile passes its arguments to MeasureProgram
 * through file-level variables and takes the result back the same way, so calls must not overlap.
 */
#include "engine_timeline.h"

#include <cmath>
#include <cstdio>

#include "devices/config.h"
#include "pc/machine.h"
#include "pc/runtime.h"
#include "player/engine/control.h"
#include "player/load/module.h"
#include "player/song.h"

namespace enginetest {
namespace {

// What the program run on the machine works with (RunProgram takes a plain procedure).
std::string programFile;
bool programTimeline = false;
player::RuleSet programRules = player::RuleSet::Intro;
MeasuredFile programResult;

void MeasureProgram() {
  player::PlayerUnitInit();
  player::PlayerInit();
  player::SelectRules(programRules);
  player::LoadModule(programFile);
  // Status and pass are copied out before FreeSong releases the song.
  programResult.loadStatus = player::song.loadStatus;
  programResult.loaded = player::song.loaded != 0;
  if (programResult.loaded) programResult.pass = player::FirstPassDuration(programTimeline);
  player::FreeSong();
  player::PlayerShutdown();
  player::ResetRules();
}

}  // namespace

MeasuredFile MeasureFile(const std::string& directory, const std::string& name, bool withTimeline,
                         player::RuleSet rules) {
  pc::MachineConfig config;
  config.directory = directory;
  devices::deviceConfig = {};
  pc::PowerOn(config, nullptr);
  programFile = name;
  programTimeline = withTimeline;
  programRules = rules;
  // Without this, a file that fails to load would return the previous file's pass.
  programResult = {};
  pc::rt::RunProgram(MeasureProgram);
  return programResult;
}

std::string TimelineText(const player::FirstPass& pass) {
  std::string text;
  char line[48];
  for (const player::RowStart& start : pass.rows) {
    // Milliseconds, order, row: 0.02 s at order 0, row 1 gives "20 0 1".
    std::snprintf(line, sizeof line, "%ld %d %d\n", std::lround(start.seconds * 1000), start.order,
                  start.row);
    text += line;
  }
  return text;
}

}  // namespace enginetest
