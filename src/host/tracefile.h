// The trace file: one event per line, "MS EVENT ARGS...", MS the integer emulated
// milliseconds since power-on.
#pragma once
#include <cstdio>
#include <string>
#include <string_view>
#include "pc/time.h"

namespace host {

// One line of the trace, with its '\n'. Line breaks inside the event become spaces so
// that every event stays on one line.
std::string FormatTraceLine(pc::Nanos time, std::string_view event);

class TraceFile {
 public:
  TraceFile() = default;
  TraceFile(const TraceFile&) = delete;
  TraceFile& operator=(const TraceFile&) = delete;
  ~TraceFile();

  bool Open(const std::string& path, std::string& error);
  void Write(pc::Nanos time, std::string_view event);
  // Ends the trace with "exit N" unless the run-time already wrote that very line.
  void Finish(pc::Nanos time, int exitCode);
  bool IsOpen() const { return file_ != nullptr; }

 private:
  std::FILE* file_ = nullptr;
  std::string lastEvent_;
};

}  // namespace host
