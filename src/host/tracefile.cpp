/*
 * Writes events as lines until the first error, which error_ keeps and which stops further
 * writing. Finish adds the exit line if needed and closes the file.
 */
#include "host/tracefile.h"

#include <cerrno>
#include <cstring>

namespace host {

std::string FormatTraceLine(pc::Nanos time, std::string_view event) {
  // Whole milliseconds, cut and not rounded: 16.9 ms is written as 16.
  std::string line = std::to_string(time / pc::kMillisecond);
  line += ' ';
  for (char c : event) line += (c == '\n' || c == '\r') ? ' ' : c;
  line += '\n';
  return line;
}

TraceFile::~TraceFile() {
  if (file_ != nullptr) std::fclose(file_);
}

bool TraceFile::Open(const std::string& path, std::string& error) {
  file_ = std::fopen(path.c_str(), "w");
  if (file_ == nullptr) {
    error = "cannot write trace file " + path + ": " + std::strerror(errno);
    return false;
  }
  path_ = path;
  error_.clear();
  return true;
}

void TraceFile::Fail() {
  if (error_.empty()) error_ = "cannot write trace file " + path_ + ": " + std::strerror(errno != 0 ? errno : EIO);
}

bool TraceFile::Write(pc::Nanos time, std::string_view event) {
  // A trace that was never opened counts as success.
  if (file_ == nullptr || !error_.empty()) return error_.empty();
  std::string line = FormatTraceLine(time, event);
  // Cleared so that Fail cannot report a stale reason; if it stays 0, Fail says EIO.
  errno = 0;
  if (std::fwrite(line.data(), 1, line.size(), file_) != line.size()) Fail();
  lastEvent_.assign(event);
  return error_.empty();
}

bool TraceFile::Finish(pc::Nanos time, int exitCode) {
  if (file_ == nullptr) return error_.empty();
  std::string exitEvent = "exit " + std::to_string(exitCode);
  if (lastEvent_ != exitEvent) Write(time, exitEvent);
  errno = 0;
  // Buffered lines may reach the disk only now, so a full disk can first show here.
  if (std::fclose(file_) != 0) Fail();
  file_ = nullptr;
  return error_.empty();
}

}  // namespace host
