// The host side of a run: receives what the machine presents and hands it to the trace
// file, the recorder, the terminal and, when there is one, the window.
#pragma once
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include "host/consolemirror.h"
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
  // The run has ended at emulated time `end`: what is still held (the sound queued, the
  // frames not shown yet) comes out before this returns.
  virtual void Finish(pc::Nanos end) = 0;
};

struct SessionParts {
  TraceFile* trace = nullptr;
  Recorder* recorder = nullptr;
  LiveOutput* live = nullptr;
  std::FILE* console = nullptr;  // the console mirror's output, null for none
  bool progress = false;         // show the recording's progress on stderr
  // Set from a signal handler to the signal's number (Ctrl+C, SIGTERM): the next frame
  // powers the machine off with 128 + that number, so that the trace and the recording
  // are completed.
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
  void OnConsoleLine(std::string_view line) override;
  // Ends the progress line.
  void Finish();
  // Whether the trace or the recording could not be written. The first failure is said on
  // stderr and powers the machine off with kExitWriteFailed at once (at the next frame
  // when it happens outside one); nothing more is written to that output.
  bool WriteFailed() const { return writeFailed_; }

 private:
  void WriteFailure(const std::string& why);
  void EndProgressLine();

  SessionParts parts_;
  ConsoleMirror mirror_;
  std::uint64_t frames_ = 0;
  bool progressShown_ = false;
  bool writeFailed_ = false;
};

}  // namespace host
