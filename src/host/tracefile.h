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
  // Returns false once writing has failed (Error() says why); nothing is written after that.
  bool Write(pc::Nanos time, std::string_view event);
  // Ends the trace with "exit N" unless the run-time already wrote that very line, and
  // closes it. Returns false when the trace could not be written whole.
  bool Finish(pc::Nanos time, int exitCode);
  bool IsOpen() const { return file_ != nullptr; }
  // The first write error ("cannot write PATH: REASON"), empty while there is none.
  const std::string& Error() const { return error_; }

 private:
  void Fail();

  std::FILE* file_ = nullptr;
  std::string path_;
  std::string lastEvent_;
  std::string error_;
};

}  // namespace host
