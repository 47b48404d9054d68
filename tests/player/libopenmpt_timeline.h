// A song's first pass under a rule set compared with libopenmpt's: the row timeline (every
// order/row in the same sequence, each within 2 ms of libopenmpt's time from the first row)
// and the length (within 0.1%). Used by the corpus test and by the developer's tool that
// measures songs kept outside the project.
#pragma once
#include <cstddef>
#include <string>

#include "player/rules.h"

namespace enginetest {

struct TimelineComparison {
  bool loaded = false;     // the engine took the file
  int loadStatus = 0;
  bool referenced = false;  // libopenmpt played it
  double seconds = 0;       // our first pass
  double reference = 0;     // libopenmpt's length
  std::size_t rows = 0;     // our row starts
  std::size_t referenceRows = 0;
  std::size_t agreeing = 0;  // leading rows in the same place within 2 ms
  double worst = 0;          // the largest time difference of those rows
  bool sameRows = false;
  bool sameLength = false;
  bool exact = false;  // libopenmpt's ticks were whole samples at the rate it was read at
  std::string firstDifference;  // "order:row at s, libopenmpt order:row at s", or empty
  bool Same() const { return sameRows && sameLength; }
};

// Whether the comparison can be made in this build (libopenmpt was found).
bool LibopenmptAvailable();

// Measures `name` (a DOS path inside `directory`) under `rules` and compares it with
// libopenmpt's playback of the same file.
TimelineComparison CompareWithLibopenmpt(const std::string& directory, const std::string& name,
                                         player::RuleSet rules);

// One line: same/DIFF, the lengths, the rows that agree and the first that does not.
std::string ComparisonLine(const std::string& file, const TimelineComparison& c);

}  // namespace enginetest
