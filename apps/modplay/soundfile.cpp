/*
 * Routes 16-bit frames either to the host's WAV writer or to a libsndfile encoder, chosen by the
 * ending of the name given to Open. The WAV writer gets its descriptor at once, while for FLAC the
 * descriptor waits in fd_ until the first Write, or the completion of an empty file, starts the
 * encoder. SetFormat therefore has to come before the first frames. Close and Abandon both finish
 * the stream through Complete and then differ in whether the output file is committed or given up.
 */
#include "soundfile.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

namespace modplay {
namespace {

// libsndfile, loaded on the first FLAC file.
struct SndFile {
  decltype(&sf_open_fd) open = nullptr;
  decltype(&sf_writef_short) writef = nullptr;
  decltype(&sf_close) close = nullptr;
  decltype(&sf_strerror) strerror = nullptr;
  std::string whyNot;  // set when it cannot be had
};

// The static is filled once, on the first call, so a failed load is remembered in whyNot and not
// tried again. The handle is left open because the four function pointers are valid only while the
// library stays loaded.
const SndFile& Library() {
  static SndFile lib = [] {
    SndFile l;
    void* handle = dlopen("libsndfile.so.1", RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      const char* why = dlerror();
      l.whyNot = why != nullptr ? why : "libsndfile.so.1 cannot be loaded";
      return l;
    }
    l.open = reinterpret_cast<decltype(&sf_open_fd)>(dlsym(handle, "sf_open_fd"));
    l.writef = reinterpret_cast<decltype(&sf_writef_short)>(dlsym(handle, "sf_writef_short"));
    l.close = reinterpret_cast<decltype(&sf_close)>(dlsym(handle, "sf_close"));
    l.strerror = reinterpret_cast<decltype(&sf_strerror)>(dlsym(handle, "sf_strerror"));
    if (l.open == nullptr || l.writef == nullptr || l.close == nullptr || l.strerror == nullptr) {
      l.whyNot = "libsndfile.so.1 lacks the functions it should have";
    }
    return l;
  }();
  return lib;
}

std::string Lower(std::string s) {
  // The lambda takes an unsigned char because tolower is undefined for negative values other than
  // EOF, which bytes above 127 would be where char is signed.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

}  // namespace

bool FormatOfName(const std::string& path, FileFormat& format, std::string& error) {
  const std::size_t slash = path.rfind('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  // Only the part after the last slash counts, so "a.flac/out" has no ending and becomes a WAV. A
  // dot in first place does not begin an ending either: a file named just ".flac" is also written
  // as WAV.
  const std::string ending = dot == std::string::npos || dot == 0 ? "" : Lower(name.substr(dot));
  if (ending == ".flac") {
    format = FileFormat::Flac;
    return true;
  }
  if (ending.empty() || ending == ".wav") {
    format = FileFormat::Wav;
    return true;
  }
  error = "cannot write " + path + ": the format goes by the name's ending, .wav or .flac (- for a WAV on stdout)";
  return false;
}

SoundFile::~SoundFile() {
  std::string ignored;
  // A file still open here is completed and committed, not dropped, and its error is lost. Whoever
  // wants the error calls Close first, and whoever wants no file calls Abandon first.
  if (open_) Close(ignored);
}

bool SoundFile::Open(const std::string& path, std::uint32_t rate, std::uint16_t channels,
                     const host::OutputRules& rules, std::string& error) {
  if (!FormatOfName(path, format_, error)) return false;
  path_ = path;
  rate_ = rate;
  channels_ = channels;
  if (path == "-") {
    if (isatty(STDOUT_FILENO) != 0) {
      error = "--wav - writes the sound to stdout, which is a terminal: redirect it to a file or a pipe";
      return false;
    }
    // The writer gets a duplicate numbered 3 or higher, so closing that descriptor leaves stdout
    // itself open.
    const int fd = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (fd < 0) {
      error = std::string("cannot write to stdout: ") + std::strerror(errno);
      return false;
    }
    wav_.Adopt(fd, "stdout", rate, channels);
    open_ = true;
    return true;
  }
  // This is asked before file_.Open, so a missing library refuses the run before the output is
  // touched.
  if (format_ == FileFormat::Flac && !Library().whyNot.empty()) {
    error = "cannot write " + path + ": FLAC needs libsndfile (" + Library().whyNot + ")";
    return false;
  }
  if (!file_.Open(path, rules, error)) return false;
  if (format_ == FileFormat::Wav) {
    wav_.Adopt(file_.Release(), path, rate, channels);
  } else {
    fd_ = file_.Release();
  }
  open_ = true;
  return true;
}

void SoundFile::SetFormat(std::uint32_t rate, std::uint16_t channels) {
  // The first call after Open settles the format and later ones change nothing. For FLAC the
  // values just wait in the fields until StartFlac reads them.
  if (formatSet_ || !open_) return;
  rate_ = rate;
  channels_ = channels;
  formatSet_ = true;
  if (format_ == FileFormat::Wav) wav_.SetFormat(rate, channels);
}

void SoundFile::FailFlac(const char* why) {
  // The first error stays, since later ones are often its consequences. A nonzero errno wins over
  // the library's text, which is why callers clear errno before the library call: a stale value
  // would otherwise be reported as the reason.
  if (!flacError_.empty()) return;
  flacError_ = "cannot write " + path_ + ": " + (errno != 0 ? std::strerror(errno) : why);
}

// libsndfile takes the descriptor once the format is known: FLAC's header holds it.
bool SoundFile::StartFlac() {
  // Safe to call before every write: a running encoder gives true, and one that failed to start
  // gives false without a second attempt.
  if (flac_ != nullptr || !flacError_.empty()) return flac_ != nullptr;
  SF_INFO info{};
  info.samplerate = static_cast<int>(rate_);
  info.channels = channels_;
  info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
  errno = 0;
  flac_ = Library().open(fd_, SFM_WRITE, &info, SF_TRUE);
  if (flac_ == nullptr) {
    FailFlac(Library().strerror(nullptr));
    return false;
  }
  fd_ = -1;  // libsndfile closes it
  return true;
}

void SoundFile::Write(const std::int16_t* samples, std::size_t frames) {
  if (!open_ || frames == 0) return;
  if (format_ == FileFormat::Wav) {
    wav_.Write(samples, frames);
    return;
  }
  if (!StartFlac()) return;
  errno = 0;
  const auto wanted = static_cast<sf_count_t>(frames);
  // The count is in frames, not samples: 1000 stereo frames are 2000 values. A short count is
  // treated as an error.
  if (Library().writef(flac_, samples, wanted) != wanted) FailFlac(Library().strerror(flac_));
}

const std::string& SoundFile::Error() const { return format_ == FileFormat::Wav ? wav_.Error() : flacError_; }

void SoundFile::Abandon() {
  std::string ignored;
  // The stream is finished even though it is unwanted, because that releases the encoder and the
  // descriptor before the output file is given up.
  Complete(ignored);
  file_.Abandon();
}

bool SoundFile::Close(std::string& error) {
  if (!open_) return true;
  if (!Complete(error)) {
    file_.Abandon();
    return false;
  }
  return file_.Commit(error);
}

bool SoundFile::Complete(std::string& error) {
  if (!open_) return true;
  // Cleared before the work, so a later Close or the destructor does not complete the file a
  // second time, even after a failure.
  open_ = false;
  if (format_ == FileFormat::Wav) {
    if (!wav_.Close()) {
      error = wav_.Error();
      return false;
    }
    return true;
  }
  // A file that got no sound still gets its header.
  StartFlac();
  if (flac_ != nullptr) {
    errno = 0;
    if (Library().close(flac_) != 0) FailFlac("the file could not be completed");
    flac_ = nullptr;
  }
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!flacError_.empty()) {
    error = flacError_;
    return false;
  }
  return true;
}

}  // namespace modplay
