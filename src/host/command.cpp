/*
 * Turns an argument list into an exit code: help and bad options end here, anything else reaches
 * RunHost.
 */
#include "host/command.h"

#include <cstdio>

#include "host/messages.h"
#include "host/options.h"
#include "host/run.h"
#include "host/selfcheck.h"

namespace host {

int IntroCommand(const std::vector<std::string>& args, void (*program)()) {
  HostOptions options;
  std::string error;
  switch (ParseHostOptions(args, options, error)) {
    case ParseOutcome::Help:
      std::fputs(HostUsage().c_str(), stdout);
      return 0;
    case ParseOutcome::Error:
      Say(error + " (see --help)");
      return kExitBadOptions;
    case ParseOutcome::Run:
      break;
  }
  // The self-check is an ordinary run with SelfCheckMain in place of `program`.
  return RunHost(options, ConfigFromProcess(), options.selfCheck ? SelfCheckMain : program);
}

}  // namespace host
