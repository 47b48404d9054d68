// The intro executable's command line. The intro itself never sees it: these options set
// up only the emulated machine, the window and the recording.
#pragma once
#include <string>
#include <vector>
#include "host/run.h"

namespace introapp {

struct Options {
  host::HostOptions host;  // the run's window, keys, trace, recording and time limit
  std::string directory;   // --dir: the DOS current directory (empty: the process's)
  bool selfCheck = false;  // run the machine's self-check instead of the intro
};

enum class ParseOutcome { Run, Help, Version, Error };

// Parses the arguments after the program name. On Error, `error` holds one line
// explaining the problem.
ParseOutcome ParseOptions(const std::vector<std::string>& args, Options& options, std::string& error);

// The --help text.
std::string UsageText();
// The --version text: the program's name and version, and the sound cards the machine
// emulates.
std::string VersionText();

}  // namespace introapp
