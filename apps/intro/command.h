// The intro executable's command: its options, then the run on the host.
#pragma once
#include <string>
#include <vector>

namespace introapp {

// Parses `args` (without the program name) and runs `program`, or `selfCheck` with
// --self-check; before the intro runs, says on stderr when it has no card or a data file
// is missing. Returns the process's exit code; a bad option or --dir is one line on
// stderr and code 2.
int IntroCommand(const std::vector<std::string>& args, void (*program)(), void (*selfCheck)());

}  // namespace introapp
