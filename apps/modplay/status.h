// The status line of a live run (and the progress line of a render): what it shows, and
// the line itself for a terminal of a given width.
#pragma once
#include <string>

namespace modplay {

struct StatusState {
  enum class State { Playing, Paused, Ended, Stopped };  // Stopped: by the listener
  std::string file;  // the file's name
  int fileNumber = 1, fileCount = 1;
  std::string format;  // "MOD", "S3M", "XM", "IT"
  int channels = 0;
  int backgroundNotes = 0;  // playing beside the channels' by new note actions (IT)
  std::string device;  // as --device names it
  int order = 0, orders = 0, row = 0;
  double position = 0;  // song time in the pass, seconds
  double length = 0;    // the pass's length, seconds
  int pass = 1, passes = 1;  // passes 0: until stopped
  double played = 0, playFor = 0;  // with --seconds: time played and asked for
  State state = State::Playing;
};

// The line for a terminal `width` columns wide. It never takes the last column (where a
// terminal would wrap) and, from the least needed on, drops what does not fit: the
// song's format and card, the time asked for, the pass, the position, the file's name.
// Below 80 columns its labels are short. A file name counts one column a character.
std::string StatusLine(const StatusState& state, int width);

// "m:ss" of a number of seconds (h:mm:ss from an hour on).
std::string ClockText(double seconds);

}  // namespace modplay
