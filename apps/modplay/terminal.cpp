#include "terminal.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace modplay {
namespace {

termios saved{};
bool restoreNeeded = false;
volatile std::sig_atomic_t stopSignal = 0;
// The descriptor on which a status line is open (written without its line end), or -1.
volatile std::sig_atomic_t openLine = -1;

void Restore() {
  if (restoreNeeded) tcsetattr(STDIN_FILENO, TCSANOW, &saved);
  restoreNeeded = false;
}

void EndOpenLine() {
  if (openLine >= 0) {
    ssize_t written = write(openLine, "\n", 1);  // on the way out: nothing to do if it fails
    (void)written;
  }
  openLine = -1;
}

void OnSignal(int signal) {
  if (stopSignal == 0) {
    stopSignal = signal;
    return;
  }
  Restore();
  EndOpenLine();
  std::_Exit(128 + signal);
}

}  // namespace

Terminal::Terminal(bool keys) {
  statusOut_ = isatty(STDOUT_FILENO) != 0;
  if (!keys || isatty(STDIN_FILENO) == 0 || tcgetattr(STDIN_FILENO, &saved) != 0) return;
  termios raw = saved;
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) return;
  raw_ = restoreNeeded = true;
  std::atexit(Restore);
}

Terminal::~Terminal() {
  EndStatus();
  Restore();
}

Key Terminal::ReadKey() {
  if (!raw_) return Key::None;
  unsigned char c = 0;
  if (read(STDIN_FILENO, &c, 1) != 1) return Key::None;
  switch (c) {
    case ' ': return Key::Space;
    case 'q':
    case 'Q': return Key::Quit;
    case 27: {
      unsigned char seq[2];
      if (read(STDIN_FILENO, &seq[0], 1) != 1) return Key::Quit;  // a lone Esc
      if (seq[0] != '[' || read(STDIN_FILENO, &seq[1], 1) != 1) return Key::None;
      if (seq[1] == 'D') return Key::Left;
      if (seq[1] == 'C') return Key::Right;
      return Key::None;
    }
    default: return Key::None;
  }
}

void Terminal::Status(const std::string& line) {
  if (!statusOut_) return;
  std::printf("\r%s\x1b[K", line.c_str());
  std::fflush(stdout);
  openLine = STDOUT_FILENO;
}

void Terminal::Progress(const std::string& line) {
  std::fprintf(stderr, "\r%s\x1b[K", line.c_str());
  std::fflush(stderr);
  openLine = STDERR_FILENO;
}

void Terminal::EndStatus() { EndOpenLine(); }

void CatchStopSignals() {
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
}

int StopSignal() { return stopSignal; }

std::string ClockText(double seconds) {
  if (seconds < 0) seconds = 0;
  int total = static_cast<int>(seconds);
  char text[32];
  std::snprintf(text, sizeof text, "%d:%02d", total / 60, total % 60);
  return text;
}

std::string Bar(double fraction, int width) {
  if (fraction < 0) fraction = 0;
  if (fraction > 1) fraction = 1;
  int full = static_cast<int>(fraction * width + 0.5);
  std::string bar = "[";
  bar.append(static_cast<std::size_t>(full), '#');
  bar.append(static_cast<std::size_t>(width - full), '-');
  return bar + "]";
}

}  // namespace modplay
