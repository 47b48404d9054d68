#include "host/command.h"

#include <cstdio>

#include "host/options.h"
#include "host/run.h"

namespace host {

int IntroCommand(const std::vector<std::string>& args, void (*program)(), void (*selfCheck)()) {
  HostOptions options;
  std::string error;
  switch (ParseHostOptions(args, options, error)) {
    case ParseOutcome::Help:
      std::fputs(HostUsage().c_str(), stdout);
      return 0;
    case ParseOutcome::Error:
      std::fprintf(stderr, "intro: %s (see --help)\n", error.c_str());
      return kExitBadOptions;
    case ParseOutcome::Run:
      break;
  }
  return RunHost(options, ConfigFromProcess(), options.selfCheck ? selfCheck : program);
}

}  // namespace host
