// Plays a module file through the engine alone: a fresh machine with no sound device loads
// the file (so no sample data is read) and the first pass is measured tick by tick.
#pragma once
#include <string>

#include "player/engine/timeline.h"
#include "player/rules.h"

namespace enginetest {

struct MeasuredFile {
  bool loaded = false;
  int loadStatus = 0;
  player::FirstPass pass;
};

// Loads `name` (a DOS path inside `directory`) with LoadModule by a rule set and measures
// its first pass.
MeasuredFile MeasureFile(const std::string& directory, const std::string& name,
                         bool withTimeline = false, player::RuleSet rules = player::RuleSet::Intro);

// The row starts of a pass, one "milliseconds order row" line each.
std::string TimelineText(const player::FirstPass& pass);

}  // namespace enginetest
