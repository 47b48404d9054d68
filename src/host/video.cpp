#include "host/video.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string_view>

extern char** environ;

namespace host {
namespace {

// Starts argv[0] from PATH; with `stdinFd` >= 0 that descriptor becomes its input. Its
// messages go to the file `logPath` (appended), so that a failure is said in one line of
// the run's own.
pid_t Spawn(const std::vector<std::string>& args, int stdinFd, int closeFd, const std::string& logPath,
            std::string& error) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (stdinFd >= 0) posix_spawn_file_actions_adddup2(&actions, stdinFd, 0);
  if (closeFd >= 0) posix_spawn_file_actions_addclose(&actions, closeFd);
  // Not close-on-exec: the descriptor is the program's stderr.
  posix_spawn_file_actions_addopen(&actions, 2, logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0666);
  // A group of its own: Ctrl+C in the terminal ends the run (which then finishes the
  // video), not the encoder under it.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    error = "cannot start " + args[0] + ": " + std::strerror(rc);
    return -1;
  }
  return pid;
}

bool Wait(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    // A signal to this process, such as Ctrl+C, can interrupt the wait; the child is still running
    // then.
    if (errno != EINTR) return false;
  }
  // Death by a signal counts as failure, like a nonzero exit code.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// ": " and the last line a program wrote into the log at `path` ("" when it wrote none):
// its own words for why it failed.
std::string LastLine(const std::string& path) {
  std::ifstream log(path);
  std::string line, last;
  while (std::getline(log, line)) {
    if (line.find_first_not_of(" \t\r") != std::string::npos) last = line;
  }
  return last.empty() ? "" : ": " + last;
}

std::string Seconds(pc::Nanos t) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6f", static_cast<double>(t) / pc::kSecond);
  return text;
}

}  // namespace

bool OnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return false;
  std::string_view rest(path);
  while (true) {
    std::size_t colon = rest.find(':');
    std::string_view dir = rest.substr(0, colon);
    // An empty PATH entry, as in "/usr/bin::/bin", means the current directory.
    std::string file = dir.empty() ? std::string(".") : std::string(dir);
    file += '/';
    file += name;
    struct stat st {};
    // Directories can pass the X_OK test too, hence the check for a regular file.
    if (stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(file.c_str(), X_OK) == 0) return true;
    if (colon == std::string_view::npos) return false;
    rest.remove_prefix(colon + 1);
  }
}

bool ScaleToRecordingSize(const std::vector<std::uint32_t>& pixels, int width, int height,
                          std::vector<std::uint32_t>& out) {
  if (width <= 0 || height <= 0) return false;
  const int sx = kVideoSourceWidth / width, sy = kVideoSourceHeight / height;
  // Only whole factors pass: 320x200 gives 2 and 2, but 300x200 gives 2 across and 600 is not 640.
  // A frame larger than the target gives a factor of 0, refused here before `y % sy` could divide
  // by it.
  if (sx < 1 || sy < 1 || width * sx != kVideoSourceWidth || height * sy != kVideoSourceHeight) return false;
  out.resize(static_cast<std::size_t>(kVideoSourceWidth) * kVideoSourceHeight);
  std::uint32_t* to = out.data();
  for (int y = 0; y < kVideoSourceHeight; ++y) {
    // Row 0 is never a repeat, so there is always a finished row above to copy.
    if (y % sy != 0) {
      // A repeated row: the one above again.
      std::memcpy(to, to - kVideoSourceWidth, kVideoSourceWidth * sizeof(std::uint32_t));
      to += kVideoSourceWidth;
      continue;
    }
    // `pixels` must hold width * height entries; this is not checked here.
    const std::uint32_t* row = &pixels[static_cast<std::size_t>(y / sy) * width];
    if (sx == 1) {
      std::memcpy(to, row, kVideoSourceWidth * sizeof(std::uint32_t));
      to += kVideoSourceWidth;
      continue;
    }
    for (int x = 0; x < width; ++x) {
      for (int k = 0; k < sx; ++k) *to++ = row[x];
    }
  }
  return true;
}

VideoEncoder::~VideoEncoder() {
  // Closing comes first: the encoder ends at the end of its input, so waiting before that would
  // hang. After Finish or Abandon both members are -1 and nothing is left to do.
  if (pipe_ >= 0) close(pipe_);
  if (pid_ > 0) Wait(pid_);
}

bool VideoEncoder::Start(const std::string& silentPath, pc::Nanos firstFrame, std::string& error) {
  int fds[2];
  if (pipe(fds) != 0) {
    error = std::string("cannot make a pipe for ffmpeg: ") + std::strerror(errno);
    return false;
  }
  // Keeps other programs started during the recording from inheriting the write end and holding
  // the stream open.
  fcntl(fds[1], F_SETFD, FD_CLOEXEC);
  // A dying encoder must not kill the run: writes then fail with EPIPE instead.
  signal(SIGPIPE, SIG_IGN);
  const std::string size = std::to_string(kVideoSourceWidth) + "x" + std::to_string(kVideoSourceHeight);
  // The VGA's 70.086 Hz comes in; ffmpeg keeps it in time with the sound at 70 fps.
  std::vector<std::string> args = {
      "ffmpeg", "-y", "-loglevel", "error", "-f", "rawvideo", "-pix_fmt", "rgb24", "-s", size,
      "-framerate", "70086/1000", "-i", "pipe:0", "-vf", "scale=960:720:flags=neighbor", "-r", "70",
      "-c:v", "libx264", "-preset", "veryfast", "-crf", "18", "-pix_fmt", "yuv420p", silentPath};
  logPath_ = silentPath + ".log";
  // Spawn opens the log for appending, so one left by an earlier recording has to go first.
  std::remove(logPath_.c_str());
  pid_ = Spawn(args, fds[0], fds[1], logPath_, error);
  // With a read end still open here, writes to a dead encoder would fill the pipe and block
  // instead of failing with EPIPE.
  close(fds[0]);
  if (pid_ <= 0) {
    close(fds[1]);
    return false;
  }
  pipe_ = fds[1];
  silentPath_ = silentPath;
  firstFrame_ = firstFrame;
  return true;
}

void VideoEncoder::Frame(const std::vector<std::uint32_t>& pixels) {
  if (pipe_ < 0 || broken_) return;
  // The raw stream has no frame marks, so a frame of another size would shift all that follow.
  if (pixels.size() != static_cast<std::size_t>(kVideoSourceWidth) * kVideoSourceHeight) return;
  // Three bytes a pixel, red first: 768,000 a frame. The buffer is kept between frames to save
  // allocations.
  rgb_.resize(pixels.size() * 3);
  std::uint8_t* out = rgb_.data();
  for (std::uint32_t p : pixels) {
    *out++ = static_cast<std::uint8_t>(p >> 16);
    *out++ = static_cast<std::uint8_t>(p >> 8);
    *out++ = static_cast<std::uint8_t>(p);
  }
  std::size_t done = 0;
  // A write may take only part of the frame. It blocks while the encoder is behind, which slows
  // the run but loses no frames.
  while (done < rgb_.size()) {
    ssize_t n = write(pipe_, rgb_.data() + done, rgb_.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Only noted here; Finish turns it into an error.
      broken_ = true;
      return;
    }
    done += static_cast<std::size_t>(n);
  }
}

void VideoEncoder::Abandon() {
  if (pid_ <= 0) return;
  close(pipe_);
  pipe_ = -1;
  // Waiting before the removal ensures that the encoder is no longer writing the file.
  Wait(pid_);
  pid_ = -1;
  std::remove(silentPath_.c_str());
  std::remove(logPath_.c_str());
}

bool VideoEncoder::Finish(const std::string& wavPath, const std::string& outPath, std::string& error) {
  if (pid_ <= 0) return false;
  close(pipe_);
  pipe_ = -1;
  bool encoded = Wait(pid_) && !broken_;
  pid_ = -1;
  if (!encoded) {
    error = "ffmpeg could not encode the frames" + LastLine(logPath_) + " (its messages are in " + logPath_ + ")";
    std::remove(silentPath_.c_str());
    return false;
  }
  std::vector<std::string> args = {"ffmpeg", "-y", "-nostdin", "-loglevel", "error", "-itsoffset", Seconds(firstFrame_),
                                    "-i", silentPath_, "-i", wavPath, "-map", "0:v", "-map", "1:a",
                                    "-c:v", "copy", "-c:a", "aac", "-b:a", "192k", outPath};
  pid_t mux = Spawn(args, -1, -1, logPath_, error);
  bool muxed = mux > 0 && Wait(mux);
  std::remove(silentPath_.c_str());
  if (!muxed) {
    // What ffmpeg may have written of the file is no video: it goes.
    std::remove(outPath.c_str());
    if (error.empty()) error = "ffmpeg could not mux the sound into " + outPath + LastLine(logPath_) + " (see " + logPath_ + ")";
  }
  if (muxed) std::remove(logPath_.c_str());
  return muxed;
}

}  // namespace host
