/*
 * Switches the keyboard to unbuffered input without echo, rewrites a status line in place, and
 * undoes both on each way out. The saved settings and the open line are file-level variables
 * because signal handlers and the exit handler need them as well as Terminal. The first stop
 * signal only sets a flag for the run to poll through StopSignal; a second one cleans up inside
 * the handler and exits.
 */
#include "terminal.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "host/outputfile.h"

namespace modplay {
namespace {

termios saved{};
bool restoreNeeded = false;
volatile std::sig_atomic_t stopSignal = 0;
volatile std::sig_atomic_t resized = 0;
// The descriptor on which a status line is open (written without its line end), or -1.
volatile std::sig_atomic_t openLine = -1;

void Restore() {
  // The destructor, the exit handler and a second signal can all come here; the flag makes
  // repeated calls harmless.
  if (restoreNeeded) tcsetattr(STDIN_FILENO, TCSANOW, &saved);
  restoreNeeded = false;
}

void EndOpenLine() {
  if (openLine >= 0) {
    // Uses write and not stdio, whose functions must not be called from a signal handler.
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
  host::RemoveUnfinishedOutputs();  // no half-made file is left behind
  // _Exit runs no exit handlers, hence the explicit cleanup above. The status follows the shell's
  // convention: SIGINT, number 2, gives 130.
  std::_Exit(128 + signal);
}

void OnResize(int) { resized = 1; }

constexpr int kDefaultWidth = 80;

}  // namespace

Terminal::Terminal(bool keys) {
  std::signal(SIGWINCH, OnResize);
  statusOut_ = isatty(STDOUT_FILENO) != 0;
  if (!keys || isatty(STDIN_FILENO) == 0 || tcgetattr(STDIN_FILENO, &saved) != 0) return;
  termios raw = saved;
  // ISIG stays on, so Ctrl-C still arrives as SIGINT.
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  // With both values 0 a read returns at once even when no key waits, so ReadKey never blocks
  // playback.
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
    case 'n': return Key::Next;
    case 'p': return Key::Previous;
    case 'f': return Key::Forward;
    case 'b': return Key::Back;
    case 27: {
      unsigned char seq[2];
      // Arrow keys arrive as Esc, '[' and a letter. Nothing waiting behind the Esc means the key
      // itself was pressed.
      if (read(STDIN_FILENO, &seq[0], 1) != 1) return Key::Quit;  // a lone Esc
      if (seq[0] != '[' || read(STDIN_FILENO, &seq[1], 1) != 1) return Key::None;
      if (seq[1] == 'D') return Key::Left;
      if (seq[1] == 'C') return Key::Right;
      return Key::None;
    }
    default: return Key::None;
  }
}

int Terminal::Width(bool progress) {
  int& width = width_[progress ? 1 : 0];
  if (width == 0) {
    winsize size{};
    const int fd = progress ? STDERR_FILENO : STDOUT_FILENO;
    width = ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 ? size.ws_col : kDefaultWidth;
  }
  return width;
}

bool Terminal::Resized() {
  if (resized == 0) return false;
  // Cleared before the widths are forgotten, so a resize arriving in between sets it again and is
  // reported by the next call.
  resized = 0;
  width_[0] = width_[1] = 0;
  return true;
}

void Terminal::Status(const std::string& line) {
  if (!statusOut_) return;
  // The erase sequence removes what a longer previous line left behind, and the flush is needed
  // because no line end follows.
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
  std::signal(SIGHUP, OnSignal);
}

int StopSignal() { return stopSignal; }

}  // namespace modplay
