// The terminal while modplay plays live: keys without echo or line buffering, and the
// status line that is rewritten in place.
#pragma once
#include <string>

namespace modplay {

enum class Key { None, Space, Quit, Left, Right };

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
  // The status line on stdout while playing live.
  void Status(const std::string& line);
  // The progress line of a rendering, on stderr.
  void Progress(const std::string& line);
  // Ends the status or progress line with a line end.
  void EndStatus();

 private:
  bool raw_ = false;
  bool statusOut_ = false;
};

// SIGINT and SIGTERM: the first asks the run to stop, so that it ends as it does by
// itself (files completed, the status line ended); a second ends modplay at once, with
// the terminal restored and the status line ended all the same.
void CatchStopSignals();
// The number of the signal that asked the run to stop, 0 for none.
int StopSignal();

// "m:ss" of a number of seconds.
std::string ClockText(double seconds);
// A bar of `width` cells, `fraction` of them full.
std::string Bar(double fraction, int width);

}  // namespace modplay
