// modplay playing live in a terminal as a user meets it: a pseudo-terminal of 80 and of
// 132 columns, SDL's dummy audio device, keys typed while it plays.
#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "run_fixture.h"

namespace {

using modplaytest::ModplayRun;
using modplaytest::TinyMod;

// modplay in a pseudo-terminal `columns` wide.
class Terminal {
 public:
  Terminal(int columns, const std::vector<std::string>& args) {
    winsize size{};
    size.ws_row = 24;
    size.ws_col = static_cast<unsigned short>(columns);
    pid_ = forkpty(&fd_, nullptr, nullptr, &size);
    if (pid_ == 0) {
      setenv("SDL_AUDIODRIVER", "dummy", 1);
      // The audio library's own allocations are not modplay's to free.
      setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
      std::vector<char*> argv;
      std::vector<std::string> all = {ZQ_MODPLAY};
      all.insert(all.end(), args.begin(), args.end());
      for (std::string& a : all) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(ZQ_MODPLAY, argv.data());
      _exit(127);
    }
  }
  ~Terminal() {
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (fd_ >= 0) close(fd_);
  }
  bool Started() const { return pid_ > 0; }

  // Reads until `text` has appeared since the last wait (or the time is up).
  bool WaitFor(const std::string& text, double seconds = 20) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (out_.find(text, seen_) == std::string::npos) {
      if (std::chrono::steady_clock::now() > until || !Read(50)) return false;
    }
    seen_ = out_.find(text, seen_) + text.size();
    return true;
  }
  void Type(const std::string& keys) { ASSERT_EQ(write(fd_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size())); }
  // Reads to the end and returns the exit code.
  int Finish() {
    while (Read(100)) {
    }
    int status = 0;
    waitpid(pid_, &status, 0);
    reaped_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  // Every status line drawn: the text between carriage returns, without the clearing.
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    std::string line;
    for (std::size_t i = 0; i <= out_.size(); ++i) {
      if (i == out_.size() || out_[i] == '\r' || out_[i] == '\n') {
        if (!line.empty()) lines.push_back(line);
        line.clear();
      } else if (out_.compare(i, 3, "\x1b[K") == 0) {
        i += 2;
      } else {
        line += out_[i];
      }
    }
    return lines;
  }

 private:
  bool Read(int milliseconds) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, milliseconds) < 0) return false;
    if ((p.revents & (POLLIN | POLLHUP)) == 0) return true;
    char buffer[4096];
    const ssize_t n = read(fd_, buffer, sizeof buffer);
    if (n <= 0) return false;
    out_.append(buffer, static_cast<std::size_t>(n));
    return true;
  }

  pid_t pid_ = -1;
  int fd_ = -1;
  bool reaped_ = false;
  std::string out_;
  std::size_t seen_ = 0;
};

// At 80 and 132 columns every redraw stays on its line; the song time follows the
// passes of endless play, a move by f, and the next file.
TEST_F(ModplayRun, LiveStatusLineFitsAndFollowsTheKeys) {
  // 64 rows at speed 1: a pass of 1.28 s; then two orders at speed 6, 15.36 s.
  const std::string quick = Write("quick.mod", TinyMod(1, {}, 1));
  const std::string slow = Write("slow.mod", TinyMod(2, {}));
  for (int columns : {80, 132}) {
    SCOPED_TRACE(columns);
    Terminal t(columns, {"--loops", "0", quick, slow});
    ASSERT_TRUE(t.Started());
    ASSERT_TRUE(t.WaitFor("[1/2] quick.mod")) << "no status line";
    ASSERT_TRUE(t.WaitFor("pass 3")) << "endless play stopped";
    t.Type("n");
    ASSERT_TRUE(t.WaitFor("[2/2] slow.mod"));
    t.Type("f");
    ASSERT_TRUE(t.WaitFor("0:10 / 0:15")) << "no move by song time";
    t.Type("q");
    EXPECT_EQ(t.Finish(), 0);
    bool card = false;
    for (const std::string& line : t.Lines()) {
      EXPECT_LE(static_cast<int>(line.size()), columns - 1) << line;
      card = card || line.find("MOD 4ch gus") != std::string::npos;
    }
    EXPECT_EQ(card, columns == 132) << "the card is shown where it fits";
  }
}

// A WAV is not written to a terminal.
TEST_F(ModplayRun, AWavIsNotWrittenToATerminal) {
  Terminal t(80, {"--wav", "-", Write("quick.mod", TinyMod(1, {}, 1))});
  ASSERT_TRUE(t.Started());
  ASSERT_TRUE(t.WaitFor("modplay: --wav - writes the sound to stdout, which is a terminal"));
  EXPECT_EQ(t.Finish(), 2);
}

}  // namespace
