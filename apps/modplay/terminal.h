// The terminal while modplay plays live: keys without echo or line buffering, and the
// status line that is rewritten in place.
#pragma once
#include <string>

namespace modplay {

enum class Key { None, Space, Quit, Left, Right };

class Terminal {
 public:
  // Takes the keyboard when stdin is a terminal; the status line needs stdout to be one.
  Terminal();
  ~Terminal();
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  bool HasStatus() const { return statusOut_; }
  Key ReadKey();
  void Status(const std::string& line);
  void EndStatus();

 private:
  bool raw_ = false;
  bool statusOut_ = false;
  bool statusShown_ = false;
};

// "m:ss" of a number of seconds.
std::string ClockText(double seconds);
// A bar of `width` cells, `fraction` of them full.
std::string Bar(double fraction, int width);

}  // namespace modplay
