// One run of a program on the machine with the host's options: the window or the
// headless host, scripted keys, trace, recording and the time limit.
#pragma once
#include <cstdint>
#include <string>
#include <vector>
#include "host/exitcodes.h"
#include "host/keyscript.h"
#include "host/session.h"
#include "pc/machine.h"

namespace host {

// What a run asks of the host: the window or none, scripted keys, trace, recording, the
// time limit. A program's command line fills it in (the intro's: apps/intro/options.h).
struct HostOptions {
  bool headless = false;
  std::vector<TimedKey> keys;
  std::string traceFile;
  std::string recordDir;
  int frameStep = 1;            // with a recording: a PNG of every Nth frame
  std::int64_t maxSeconds = 0;  // 0: no limit
  int scale = 3;                // window size: 320N x 240N
  bool fullscreen = false;
  double gainDb = 0;            // the sound's gain after the cards (window and recording)
};

// The machine the intro runs on from this process: the whole environment as the DOS
// environment, the cards that BLASTER and ULTRASND name, the current directory.
pc::MachineConfig ConfigFromProcess();

// Runs `program` and returns its exit code (124 at the time limit, 130 when the window
// was closed or after Ctrl+C, 143 after SIGTERM). Without --headless a window is opened;
// when that is not possible the run goes on headless and says why on stderr. A caller may
// pass its own `live` output (an already open window) instead. Returns kExitBadOptions
// when the trace or the recording cannot be set up, kExitWriteFailed when one of them
// fails during the run. A run-time error's report is repeated on stderr.
int RunHost(const HostOptions& options, pc::MachineConfig config, void (*program)(), LiveOutput* live = nullptr);

}  // namespace host
