// The --timeline file: "MS ORDER ROW" for every row played, written as the rows are heard
// (a long run keeps none of them in memory), under its own name once it is complete.
#pragma once
#include <cstdio>
#include <string>

#include "host/outputfile.h"

namespace modplay {

class TimelineFile {
 public:
  TimelineFile() = default;
  ~TimelineFile();
  TimelineFile(const TimelineFile&) = delete;
  TimelineFile& operator=(const TimelineFile&) = delete;

  // Creates the file by the rules; false with the reason ("cannot write PATH: ...").
  bool Open(const std::string& path, const host::OutputRules& rules, std::string& error);
  bool IsOpen() const { return out_ != nullptr; }
  // One row: heard `ms` milliseconds into the sound. After a failed write nothing more is
  // written.
  void Row(long long ms, int order, int row);
  // Completes the file. Returns false with the first write error (the name then keeps
  // what it held).
  bool Close(std::string& error);

 private:
  void Fail(int error);

  host::OutputFile file_;
  std::FILE* out_ = nullptr;
  std::string error_;
};

}  // namespace modplay
