/*
 * Passes each machine event to the outputs that are present, and turns a stop signal or a failed
 * write into a power-off at a frame. A trace failure only sets a flag, which the next frame acts
 * on.
 */
#include "host/session.h"

#include "host/exitcodes.h"
#include "host/messages.h"

namespace host {
namespace {

// The progress line is redrawn about once per emulated second.
constexpr std::uint64_t kProgressEvery = 70;

}  // namespace

void Session::EndProgressLine() {
  // Only a drawn line needs its newline, so a second call prints nothing.
  if (progressShown_) std::fputc('\n', stderr);
  progressShown_ = false;
}

void Session::WriteFailure(const std::string& why) {
  if (writeFailed_) return;
  writeFailed_ = true;
  // The progress line has no newline of its own; without this the message would run on after it.
  EndProgressLine();
  Say(why);
}

void Session::OnFrame(const pc::FrameView& frame) {
  if (writeFailed_) pc::PowerOff(kExitWriteFailed);
  // SIGINT is 2, so Ctrl+C gives 130.
  if (parts_.stop != nullptr && *parts_.stop != 0) pc::PowerOff(128 + *parts_.stop);
  if (parts_.recorder != nullptr) {
    parts_.recorder->Frame(frame);
    if (!parts_.recorder->Error().empty()) {
      WriteFailure(parts_.recorder->Error());
      pc::PowerOff(kExitWriteFailed);
    }
  }
  // Frames are counted only while progress is on; the 70th draws the first line.
  if (parts_.progress && ++frames_ % kProgressEvery == 0) {
    std::fprintf(stderr, "\r%s: recording, %lld s emulated ", ProgramName().c_str(),
                 static_cast<long long>(frame.time / pc::kSecond));
    std::fflush(stderr);
    progressShown_ = true;
  }
  if (parts_.live != nullptr) parts_.live->Present(frame);
}

void Session::OnAudio(const pc::AudioBlock& block) {
  if (parts_.recorder != nullptr) parts_.recorder->Audio(block);
  if (parts_.live != nullptr) parts_.live->Play(block);
}

void Session::OnTrace(pc::Nanos time, std::string_view event) {
  if (parts_.trace != nullptr && !parts_.trace->Write(time, event)) WriteFailure(parts_.trace->Error());
}

void Session::OnConsole(std::string_view text) { mirror_.Write(text); }

void Session::OnConsoleLineChanged(int linesUp, std::string_view line) { mirror_.Rewrite(linesUp, line); }

void Session::OnConsoleLine(std::string_view line) { mirror_.Line(line); }

void Session::Finish() {
  mirror_.Finish();
  EndProgressLine();
}

}  // namespace host
