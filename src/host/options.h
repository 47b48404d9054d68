// The host's command line. The program on the machine never sees it: these options set
// up only the emulated machine, the window and the recording.
#pragma once
#include <cstdint>
#include <string>
#include <vector>
#include "host/cmdline.h"
#include "host/keyscript.h"

namespace host {

struct HostOptions {
  bool headless = false;
  std::string directory;       // --dir: the DOS current directory (empty: the process's)
  std::vector<TimedKey> keys;  // from --keys
  std::string traceFile;
  std::string recordDir;
  int frameStep = 1;
  std::int64_t maxSeconds = 0;  // 0: no limit
  int scale = 3;                // window size: 320N x 240N
  bool fullscreen = false;
  bool selfCheck = false;       // run the machine's self-check instead of the intro
  double gainDb = 0;            // the sound's gain after the cards (window and recording)
};

enum class ParseOutcome { Run, Help, Version, Error };

// Parses the arguments after the program name. On Error, `error` holds one line
// explaining the problem.
ParseOutcome ParseHostOptions(const std::vector<std::string>& args, HostOptions& options, std::string& error);

// The --help text.
std::string HostUsage();
// The --version text: the program's name and version, and the sound cards the machine
// emulates.
std::string HostVersion();

// A gain in dB for --gain: a decimal number from kMinGainDb to kMaxGainDb.
constexpr double kMinGainDb = -60;
constexpr double kMaxGainDb = 20;
bool ParseGainDb(const std::string& text, double& out);
// --gain's value as both programs take it.
CommandOption::Take TakeGain(double& out);

// Exit codes of the host itself (the program's own codes are 0, 1 and the run-time's
// error numbers).
constexpr int kExitBadOptions = 2;      // also a directory or output file that cannot be used
constexpr int kExitWriteFailed = 74;    // an output file failed while the run wrote it (EX_IOERR)
constexpr int kExitTimeLimit = 124;
constexpr int kExitWindowClosed = 130;
constexpr int kExitInterrupted = 130;   // Ctrl+C, as a shell reports SIGINT
constexpr int kExitTerminated = 143;    // SIGTERM

}  // namespace host
