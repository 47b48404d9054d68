/*
 * Writes rows through a buffered stream over the output file's descriptor, keeps the first error,
 * and commits the file only if Close finds none.
 */
#include "timelinefile.h"

#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace modplay {

TimelineFile::~TimelineFile() {
  // Without Close the stream is closed but nothing is committed.
  if (out_ != nullptr) std::fclose(out_);
}

bool TimelineFile::Open(const std::string& path, const host::OutputRules& rules, std::string& error) {
  if (!file_.Open(path, rules, error)) return false;
  const int fd = file_.Release();
  out_ = fdopen(fd, "w");
  if (out_ == nullptr) {
    // The message is built before the close, which could change errno.
    error = "cannot write " + path + ": " + std::strerror(errno);
    ::close(fd);
    file_.Abandon();
    return false;
  }
  return true;
}

void TimelineFile::Fail(int error) {
  if (error_.empty()) error_ = "cannot write " + file_.Path() + ": " + std::strerror(error != 0 ? error : EIO);
}

void TimelineFile::Row(long long ms, int order, int row) {
  if (out_ == nullptr || !error_.empty()) return;
  errno = 0;
  if (std::fprintf(out_, "%lld %d %d\n", ms, order, row) < 0) Fail(errno);
}

bool TimelineFile::Close(std::string& error) {
  if (out_ == nullptr) return true;
  errno = 0;
  // Buffered rows may fail only now, so a successful Row does not prove they were written.
  if (std::fflush(out_) != 0 || std::ferror(out_) != 0) Fail(errno);
  errno = 0;
  if (std::fclose(out_) != 0) Fail(errno);
  out_ = nullptr;
  if (!error_.empty()) {
    file_.Abandon();
    error = error_;
    return false;
  }
  return file_.Commit(error);
}

}  // namespace modplay
