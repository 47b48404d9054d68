// The text console's copy on the host's terminal, file or pipe.
#pragma once
#include <cstdio>
#include <string_view>

namespace host {

// Mirrors the text console. A terminal gets the text as it comes and redraws the lines
// that the program rewrites in place; a file or pipe gets every line of the screen once,
// in its last form. Line ends become '\n'; control characters other than tab, backspace
// and bell are dropped.
class ConsoleMirror {
 public:
  // `terminal`: whether `out` can redraw lines (by default, whether it is a terminal).
  explicit ConsoleMirror(std::FILE* out);
  ConsoleMirror(std::FILE* out, bool terminal) : out_(out), terminal_(terminal) {}
  // The console's text as written (a terminal's copy).
  void Write(std::string_view text);
  // Redraws a line written earlier, `linesUp` above the current one (a terminal's copy).
  void Rewrite(int linesUp, std::string_view line);
  // A finished line of the screen (the copy in a file or pipe).
  void Line(std::string_view line);
  // Ends an unfinished last line, so that the shell's prompt starts on a line of its own.
  void Finish();

 private:
  std::FILE* out_;
  bool terminal_;
  bool pendingReturn_ = false;  // a '\r' that may start a "\r\n"
  bool lineOpen_ = false;       // text written since the last line end
};

}  // namespace host
