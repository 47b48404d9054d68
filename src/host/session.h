// The host side of a run: receives what the machine presents and hands it to the trace
// file, the recorder, the terminal and, when there is one, the window.
#pragma once
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <string_view>
#include "host/recorder.h"
#include "host/tracefile.h"
#include "pc/machine.h"

namespace host {

// A live display with sound (the window): shows frames, plays audio, paces the run and
// brings in keys. Present may power the machine off (window closed).
class LiveOutput {
 public:
  virtual ~LiveOutput() = default;
  virtual void Present(const pc::FrameView& frame) = 0;
  virtual void Play(const pc::AudioBlock& block) = 0;
};

// Mirrors the console to a terminal or file: line ends become '\n', control characters
// other than tab, backspace and bell are dropped. Written as it comes, never clearing.
class ConsoleMirror {
 public:
  explicit ConsoleMirror(std::FILE* out) : out_(out) {}
  void Write(std::string_view text);
  // Ends an unfinished last line, so that the shell's prompt starts on a line of its own.
  void Finish();
  // Redraws a line written earlier, `linesUp` above the current one. Only a terminal can
  // go back; a file or pipe keeps the line as it was first written.
  void Rewrite(int linesUp, std::string_view line);

 private:
  std::FILE* out_;
  bool pendingReturn_ = false;  // a '\r' that may start a "\r\n"
  bool lineOpen_ = false;       // text written since the last line end
};

struct SessionParts {
  TraceFile* trace = nullptr;
  Recorder* recorder = nullptr;
  LiveOutput* live = nullptr;
  std::FILE* console = nullptr;  // the console mirror's output, null for none
  bool progress = false;         // show the recording's progress on stderr
  // Set from a signal handler (Ctrl+C): the next frame powers the machine off with 130,
  // so that the trace and the recording are completed.
  const volatile std::sig_atomic_t* stop = nullptr;
};

class Session final : public pc::Host {
 public:
  explicit Session(const SessionParts& parts) : parts_(parts), mirror_(parts.console) {}
  void OnFrame(const pc::FrameView& frame) override;
  void OnAudio(const pc::AudioBlock& block) override;
  void OnTrace(pc::Nanos time, std::string_view event) override;
  void OnConsole(std::string_view text) override;
  void OnConsoleLineChanged(int linesUp, std::string_view line) override;
  // Ends the progress line.
  void Finish();

 private:
  SessionParts parts_;
  ConsoleMirror mirror_;
  std::uint64_t frames_ = 0;
  bool progressShown_ = false;
};

}  // namespace host
