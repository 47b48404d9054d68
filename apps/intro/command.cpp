/*
 * Turns the parsed command line into one run of the emulated machine and gives back the process's
 * exit code. IntroCommand first settles the outcomes that need no machine: help, version and a bad
 * option. It then takes the configuration from the process, lets --dir replace its directory, and
 * hands it with one of the two program functions to host::RunHost. Before the intro proper, a
 * helper prints notices about a missing card or data file; they never stop the run.
 */
#include "command.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>

#include "host/messages.h"
#include "host/run.h"
#include "options.h"
#include "pc/dos.h"

namespace introapp {

using host::Say;
namespace {

constexpr const char* kWaits = "without music the intro stays in its third scene until Esc";

// Says before the run, one line each, why the intro will just wait or stop: no card, or
// a data file that is not there.
void SayWhatTheIntroWillMiss(const pc::MachineConfig& config) {
  const std::string where = config.directory == "." ? "the current directory" : config.directory;
  if (!config.blaster.present && !config.ultrasound.present) {
    std::string named;  // the variables that are set, with their values
    for (const char* variable : {"BLASTER", "ULTRASND"}) {
      const char* value = std::getenv(variable);
      // A variable set to an empty string counts as not set, so BLASTER="" alone still gives
      // "BLASTER and ULTRASND are not set".
      if (value == nullptr || *value == '\0') continue;
      named += std::string(named.empty() ? "" : ", ") + variable + "=\"" + value + "\"";
    }
    // With BLASTER="X" as the only variable and no card found, the text becomes: BLASTER="X" names
    // none.
    named = named.empty() ? "BLASTER and ULTRASND are not set" : named + " names none";
    Say("no sound card (" + named + "; e.g. BLASTER=\"A220 I7 D1 H5 T6\" or ULTRASND=\"240,3,3,11,5\"): " + kWaits);
  }
  struct Need {
    const char* file;
    std::string without;
  };
  for (const Need& need : {Need{"tunedata.mod", kWaits},
                           Need{"zq1.pcx", "the intro stops with a run-time error when its picture scene begins"}}) {
    const std::uint16_t status = pc::dos::FindFile(config.directory, need.file);
    if (status == pc::dos::kFileNotFound || status == pc::dos::kPathNotFound) {
      Say(std::string("no ") + need.file + " in " + where + ": " + need.without);
    } else if (status != 0) {
      Say(std::string(need.file) + " in " + where + " is not a regular file: " + need.without);
    }
  }
}

}  // namespace

int IntroCommand(const std::vector<std::string>& args, void (*program)(), void (*selfCheck)()) {
  Options options;
  std::string error;
  switch (ParseOptions(args, options, error)) {
    case ParseOutcome::Help:
      std::fputs(UsageText().c_str(), stdout);
      return 0;
    case ParseOutcome::Version:
      std::fputs(VersionText().c_str(), stdout);
      return 0;
    case ParseOutcome::Error:
      Say(error + " (see --help)");
      return host::kExitBadOptions;
    case ParseOutcome::Run:
      break;
  }
  pc::MachineConfig config = host::ConfigFromProcess();
  if (!options.directory.empty()) {
    struct stat info {};
    // stat follows symbolic links, so a link to a directory is accepted. The test comes before the
    // self-check branch, so a bad --dir ends that run too.
    if (stat(options.directory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
      Say("--dir " + options.directory + ": not a directory");
      return host::kExitBadOptions;
    }
    config.directory = options.directory;
  }
  if (options.selfCheck) return host::RunHost(options.host, config, selfCheck);
  SayWhatTheIntroWillMiss(config);
  return host::RunHost(options.host, config, program);
}

}  // namespace introapp
