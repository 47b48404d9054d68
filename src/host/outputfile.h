// A file that a run writes. A file on a disk is written under a temporary name in the
// same directory and renamed to its own name when it is complete, so that its name never
// holds half a file (a failed run leaves whatever was there before); a stream (a pipe, a
// FIFO that a program reads, a device such as /dev/null) is written as it is.
#pragma once
#include <string>
#include <vector>

namespace host {

struct OutputRules {
  // Files never written over, whatever else allows it (the songs a run reads).
  std::vector<std::string> keep;
  // An existing regular file may be replaced; without this it is refused.
  bool replace = true;
  // The option that allows replacing, for the refusal ("--force").
  std::string replaceOption;
};

class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Opens `path` for writing by the rules. Returns false with one line ("cannot write
  // PATH: REASON") when it may not or cannot be written; nothing is created then.
  bool Open(const std::string& path, const OutputRules& rules, std::string& error);
  // Hands over the descriptor to write (-1 when not open): the caller then closes it,
  // before Commit.
  int Release();
  // A stream: written in order, no header to patch.
  bool Stream() const { return stream_; }
  const std::string& Path() const { return path_; }
  // The file is complete: it takes its name (a stream is closed). Returns false with the
  // reason.
  bool Commit(std::string& error);
  // The file failed: the temporary file goes and the name keeps what it held.
  void Abandon();

 private:
  void Close();

  std::string path_;       // as given
  std::string finalPath_;  // where it ends up (a symbolic link's target)
  std::string temporary_;  // empty for a stream
  int fd_ = -1;
  bool stream_ = false;
  int mode_ = 0;  // the finished file's permissions
};

// Where two names lead to the same file (an existing one by device and inode, otherwise
// by the path they name).
bool SameFile(const std::string& a, const std::string& b);

// Removes the temporary files of the outputs still being written. Safe in a signal
// handler, for a run that ends at once.
void RemoveUnfinishedOutputs();

}  // namespace host
