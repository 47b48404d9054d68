// The terminal while modplay plays live: keys without echo or line buffering, and the
// status line that is rewritten in place.
#pragma once
#include <string>

namespace modplay {

enum class Key { None, Space, Quit, Left, Right, Next, Previous, Forward, Back };

class Terminal {
 public:
  // With `keys`, takes the keyboard when stdin is a terminal (a rendering leaves it alone,
  // so that it can run in the background); the status line needs stdout to be one.
  explicit Terminal(bool keys);
  ~Terminal();
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  bool HasStatus() const { return statusOut_; }
  Key ReadKey();
  // The width of the terminal on stdout (for the status line) or stderr (the progress
  // line), read again after the terminal has been resized; 80 when it cannot be read.
  int Width(bool progress);
  // Whether the terminal was resized since the last call (the line is then redrawn).
  bool Resized();
  // The status line on stdout while playing live.
  void Status(const std::string& line);
  // The progress line of a rendering, on stderr.
  void Progress(const std::string& line);
  // Ends the status or progress line with a line end.
  void EndStatus();

 private:
  bool raw_ = false;
  bool statusOut_ = false;
  int width_[2] = {0, 0};  // stdout's and stderr's, 0 until read
};

// SIGINT, SIGTERM and SIGHUP: the first asks the run to stop, so that it ends as it does
// by itself (files completed, the status line ended); a second ends modplay at once, with
// the terminal restored, the status line ended and the unfinished files removed.
void CatchStopSignals();
// The number of the signal that asked the run to stop, 0 for none.
int StopSignal();

}  // namespace modplay
