#include "host/tracefile.h"

#include <cerrno>
#include <cstring>

namespace host {

std::string FormatTraceLine(pc::Nanos time, std::string_view event) {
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
  return true;
}

void TraceFile::Write(pc::Nanos time, std::string_view event) {
  if (file_ == nullptr) return;
  std::string line = FormatTraceLine(time, event);
  std::fwrite(line.data(), 1, line.size(), file_);
  lastEvent_.assign(event);
}

void TraceFile::Finish(pc::Nanos time, int exitCode) {
  if (file_ == nullptr) return;
  std::string exitEvent = "exit " + std::to_string(exitCode);
  if (lastEvent_ != exitEvent) Write(time, exitEvent);
  std::fclose(file_);
  file_ = nullptr;
}

}  // namespace host
