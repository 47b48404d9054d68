/*
 * Opens an output either directly, when the path is a stream, or as a temporary file that Commit
 * renames and Abandon deletes. An empty temporary_ is what tells the two apart afterwards. The
 * usual order is Open, Release, the caller's writing and closing, then Commit; destruction without
 * Commit abandons the file. Names of temporary files are also kept in a small static table, so
 * that a signal handler can delete them without touching any OutputFile.
 */
#include "host/outputfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace host {
namespace {

namespace fs = std::filesystem;

// The temporary files being written, for RemoveUnfinishedOutputs: a slot's name is
// complete before the slot is marked used.
constexpr int kSlots = 4;
constexpr std::size_t kLongestName = 4096;
// Fixed static storage, because a signal handler must not allocate or read a std::string that may
// be changing.
char slotName[kSlots][kLongestName];
volatile std::sig_atomic_t slotUsed[kSlots] = {};

void Remember(const std::string& name) {
  // A name that is too long, or one that finds no free slot, is simply not recorded; Abandon still
  // removes that file.
  if (name.size() >= kLongestName) return;
  for (int i = 0; i < kSlots; ++i) {
    if (slotUsed[i] != 0) continue;
    std::memcpy(slotName[i], name.c_str(), name.size() + 1);
    slotUsed[i] = 1;
    return;
  }
}

void Forget(const std::string& name) {
  for (int i = 0; i < kSlots; ++i) {
    if (slotUsed[i] != 0 && name == slotName[i]) slotUsed[i] = 0;
  }
}

// The permissions a new file gets from the process's umask.
int NewFileMode() {
  // umask can be read only by setting it, so it is set to 0 and put back at once.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  // With a umask of 022 this gives 0644.
  return static_cast<int>(0666 & ~mask);
}

// The file a symbolic link leads to (the link's own path when it leads nowhere readable).
std::string Target(const std::string& path) {
  std::error_code ec;
  if (!fs::is_symlink(fs::symlink_status(path, ec))) return path;
  fs::path resolved = fs::canonical(path, ec);
  if (!ec) return resolved.string();
  // A link to a file not there yet: the file is made where it points.
  fs::path to = fs::read_symlink(path, ec);
  if (ec) return path;
  // A relative link counts from the link's own directory: "out/latest" pointing to "a.wav" means
  // "out/a.wav".
  return to.is_absolute() ? to.string() : (fs::path(path).parent_path() / to).string();
}

std::string Cannot(const std::string& path, const std::string& why) { return "cannot write " + path + ": " + why; }

}  // namespace

// Comparing device and inode also recognises hard links and symbolic links to one file, which a
// comparison of names would miss.
bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  if (::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0) {
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  }
  std::error_code ea, eb;
  const fs::path pa = fs::weakly_canonical(fs::absolute(a, ea), ea);
  const fs::path pb = fs::weakly_canonical(fs::absolute(b, eb), eb);
  return !ea && !eb && pa == pb;
}

OutputFile::~OutputFile() { Abandon(); }

bool OutputFile::Open(const std::string& path, const OutputRules& rules, std::string& error) {
  Abandon();
  path_ = path;
  // Renaming onto a symbolic link would replace the link itself, so the work is done on its
  // target.
  finalPath_ = Target(path);
  // Checked before anything is opened and regardless of `replace`.
  for (const std::string& kept : rules.keep) {
    if (SameFile(finalPath_, kept)) {
      error = Cannot(path, kept == path ? "it is a file this run reads" : "it is " + kept + ", a file this run reads");
      return false;
    }
  }
  struct stat info {};
  if (::stat(finalPath_.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) {
      error = Cannot(path, "it is a directory");
      return false;
    }
    if (!S_ISREG(info.st_mode)) {
      // A FIFO without a reader would hold the run for ever: it is refused at once.
      const int fd = ::open(finalPath_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0) {
        // ENXIO can also come from a device, hence the test for a FIFO.
        error = Cannot(path, errno == ENXIO && S_ISFIFO(info.st_mode) ? "it is a FIFO that no program reads"
                                                                      : std::strerror(errno));
        return false;
      }
      // Non-blocking mode was only for the open; left on, writes to a slow reader would fail with
      // EAGAIN instead of waiting.
      const int flags = ::fcntl(fd, F_GETFL);
      if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
      fd_ = fd;
      stream_ = true;
      return true;
    }
    if (!rules.replace) {
      error = Cannot(path, "the file exists" +
                               (rules.replaceOption.empty() ? "" : " (" + rules.replaceOption + " replaces it)"));
      return false;
    }
    // A replaced file passes its permission bits on to the new one.
    mode_ = static_cast<int>(info.st_mode & 07777);
  } else if (errno == ENOENT) {
    mode_ = NewFileMode();
  } else {
    error = Cannot(path, std::strerror(errno));
    return false;
  }
  const fs::path final(finalPath_);
  const std::string suffix = ".part";
  // For "out/a.wav" the pattern is "out/.a.wav.XXXXXX.part". Staying in the same directory keeps
  // the rename within one file system.
  std::string name = (final.parent_path() / ("." + final.filename().string() + ".XXXXXX")).string() + suffix;
  const int fd = ::mkostemps(name.data(), static_cast<int>(suffix.size()), O_CLOEXEC);
  if (fd < 0) {
    error = Cannot(path, std::strerror(errno));
    return false;
  }
  ::fchmod(fd, static_cast<mode_t>(mode_));
  fd_ = fd;
  stream_ = false;
  temporary_ = name;
  Remember(temporary_);
  return true;
}

// Ownership passes to the caller; with fd_ at -1, Commit and Abandon do not close the descriptor a
// second time.
int OutputFile::Release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

void OutputFile::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool OutputFile::Commit(std::string& error) {
  // close can report a write error that was delayed until now, so its result decides whether the
  // file may take its name.
  if (fd_ >= 0 && ::close(fd_) != 0) {
    fd_ = -1;
    error = Cannot(path_, std::strerror(errno));
    Abandon();
    return false;
  }
  fd_ = -1;
  if (temporary_.empty()) return true;
  if (::rename(temporary_.c_str(), finalPath_.c_str()) != 0) {
    error = Cannot(path_, std::strerror(errno));
    Abandon();
    return false;
  }
  // Forgotten only after the rename: a signal in between merely tries to delete a name that is
  // gone.
  Forget(temporary_);
  temporary_.clear();
  return true;
}

void OutputFile::Abandon() {
  Close();
  if (temporary_.empty()) return;
  ::unlink(temporary_.c_str());
  Forget(temporary_);
  temporary_.clear();
}

// Uses only the flags, the fixed names and unlink, which is async-signal-safe.
void RemoveUnfinishedOutputs() {
  for (int i = 0; i < kSlots; ++i) {
    if (slotUsed[i] != 0) ::unlink(slotName[i]);
  }
}

}  // namespace host
