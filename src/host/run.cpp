#include "host/run.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "host/keyscript.h"
#include "host/recorder.h"
#include "host/tracefile.h"
#include "pc/runtime.h"
#if ZQ_WINDOW
#include "host/window.h"
#endif

extern char** environ;

namespace host {
namespace {

volatile std::sig_atomic_t interrupted = 0;

// The first Ctrl+C ends the run at the next frame; a second one kills at once.
void OnInterrupt(int) {
  interrupted = 1;
  std::signal(SIGINT, SIG_DFL);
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
    std::fprintf(stderr, "intro: no display (DISPLAY and WAYLAND_DISPLAY are not set): running headless\n");
    return nullptr;
  }
  std::string why;
  std::unique_ptr<Window> window = Window::Open({options.scale, options.fullscreen, options.gainDb}, why);
  if (!window) {
    std::fprintf(stderr, "intro: cannot open a window (%s): running headless\n", why.c_str());
    return nullptr;
  }
  return window;
#else
  std::fprintf(stderr, "intro: built without the window host: running headless\n");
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
    std::fprintf(stderr, "intro: %s\n", error.c_str());
    return kExitBadOptions;
  }
  std::unique_ptr<Recorder> recorder;
  if (!options.recordDir.empty()) {
    recorder = std::make_unique<Recorder>();
    if (!recorder->Open({options.recordDir, options.frameStep, true, options.gainDb}, error)) {
      std::fprintf(stderr, "intro: %s\n", error.c_str());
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
  parts.stop = &interrupted;
  Session session(parts);

  interrupted = 0;
  auto previous = std::signal(SIGINT, OnInterrupt);
  pc::PowerOn(config, &session);
  ScheduleKeys(options.keys);
  int code = pc::rt::RunProgram(program);
  const pc::Nanos end = pc::Now();
  std::signal(SIGINT, previous);
  session.Finish();
  if (recorder) recorder->Finish(end, error);  // problems were reported as they came
  trace.Finish(end, code);
  // The session ends here: the machine keeps its settings but no longer reports to it.
  pc::PowerOn(pc::Config(), nullptr);
  return code;
}

}  // namespace host
