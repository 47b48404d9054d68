#include "host/run.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "host/keyscript.h"
#include "host/live.h"
#include "host/messages.h"
#include "host/recorder.h"
#include "host/tracefile.h"
#include "pc/runtime.h"

extern char** environ;

namespace host {
namespace {

volatile std::sig_atomic_t stopSignal = 0;

// The first Ctrl+C, SIGTERM or SIGHUP ends the run at the next frame; a second one kills at once.
void OnStopSignal(int signal) {
  stopSignal = signal;
  std::signal(signal, SIG_DFL);
}

std::string Variable(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? v : "";
}

// Opens the window unless the run is headless; says on stderr why it runs headless when
// a window was wanted but cannot be had.
std::unique_ptr<LiveOutput> OpenLive(const HostOptions& options) {
  if (options.headless) return nullptr;
#if ZQ_WINDOW
  if (Variable("DISPLAY").empty() && Variable("WAYLAND_DISPLAY").empty()) {
    Say("no display (DISPLAY and WAYLAND_DISPLAY are not set): running headless");
    return nullptr;
  }
  std::string why;
  std::unique_ptr<LiveOutput> window = OpenWindow({options.scale, options.fullscreen, options.gainDb}, why);
  if (!window) {
    Say("cannot open a window (" + why + "): running headless");
    return nullptr;
  }
  return window;
#else
  Say("built without the window host: running headless");
  return nullptr;
#endif
}

}  // namespace

pc::MachineConfig ConfigFromProcess() {
  pc::MachineConfig config;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    std::string entry(*e);
    std::size_t eq = entry.find('=');
    if (eq == std::string::npos || eq == 0) continue;
    config.environment.emplace_back(entry.substr(0, eq), entry.substr(eq + 1));
  }
  config.blaster = pc::BlasterCardFromEnv(Variable("BLASTER"));
  config.ultrasound = pc::UltraSoundCardFromEnv(Variable("ULTRASND"));
  // config.directory is "." already: the DOS drive is the current directory.
  return config;
}

int RunHost(const HostOptions& options, pc::MachineConfig config, void (*program)(), LiveOutput* live) {
  TraceFile trace;
  std::string error;
  if (!options.traceFile.empty() && !trace.Open(options.traceFile, error)) {
    Say(error);
    return kExitBadOptions;
  }
  std::unique_ptr<Recorder> recorder;
  if (!options.recordDir.empty()) {
    recorder = std::make_unique<Recorder>();
    if (!recorder->Open({options.recordDir, options.frameStep, true, options.gainDb}, error)) {
      Say(error);
      return kExitBadOptions;
    }
  }
  std::unique_ptr<LiveOutput> ownLive;
  if (live == nullptr) {
    ownLive = OpenLive(options);
    live = ownLive.get();
  }
  if (options.maxSeconds > 0) config.powerOffAt = options.maxSeconds * pc::kSecond;

  SessionParts parts;
  parts.trace = trace.IsOpen() ? &trace : nullptr;
  parts.recorder = recorder.get();
  parts.live = live;
  parts.console = stdout;
  parts.progress = recorder != nullptr && isatty(STDERR_FILENO) == 1;
  parts.stop = &stopSignal;
  Session session(parts);

  stopSignal = 0;
  auto previousInt = std::signal(SIGINT, OnStopSignal);
  auto previousTerm = std::signal(SIGTERM, OnStopSignal);
  auto previousHangUp = std::signal(SIGHUP, OnStopSignal);
  // A file-size limit fails the write (as a full disk does) instead of killing the run.
  auto previousFileSize = std::signal(SIGXFSZ, SIG_IGN);
  pc::PowerOn(config, &session);
  ScheduleKeys(options.keys);
  int code = pc::rt::RunProgram(program);
  const pc::Nanos end = pc::Now();
  session.Finish();
  if (live != nullptr) live->Finish(end);
  // The run-time's report, in case the console's copy goes unseen.
  if (pc::rt::ErrorCode != 0) Say(pc::rt::ErrorReport());
  // Every output is completed; only the first failure is said.
  bool written = !session.WriteFailed();
  if (recorder && !recorder->Finish(end, error) && written) {
    Say(error);
    written = false;
  }
  if (!trace.Finish(end, code) && written) {
    Say(trace.Error());
    written = false;
  }
  std::signal(SIGINT, previousInt);
  std::signal(SIGTERM, previousTerm);
  std::signal(SIGHUP, previousHangUp);
  std::signal(SIGXFSZ, previousFileSize);
  // The session ends here: the machine keeps its settings but no longer reports to it.
  pc::PowerOn(pc::Config(), nullptr);
  return written ? code : kExitWriteFailed;
}

}  // namespace host
