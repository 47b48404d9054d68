// Running a benchmark's set-up and loop as the program on a freshly powered-on machine, so
// that file operations and run-time errors have the program runner around them.
#pragma once
#include <functional>
#include <string>

#include "intro/intro.h"
#include "pc/machine.h"
#include "pc/runtime.h"

namespace bench {

// A machine whose DOS drive is `directory`, with the Sound Blaster that `blaster` names
// (none when empty) in the environment and plugged in.
inline pc::MachineConfig MachineWith(const std::string& directory, const std::string& blaster) {
  pc::MachineConfig config;
  config.directory = directory;
  if (!blaster.empty()) {
    config.environment = {{"BLASTER", blaster}};
    config.blaster = pc::BlasterCardFromEnv(blaster);
  }
  return config;
}

// Powers the machine on and runs `body` as its program; returns the exit code.
inline int RunAsProgram(const pc::MachineConfig& config, pc::Host* host, std::function<void()> body) {
  static std::function<void()> current;
  current = std::move(body);
  intro::ResetProgram();
  pc::PowerOn(config, host);
  const int code = pc::rt::RunProgram([] { current(); });
  current = nullptr;
  return code;
}

}  // namespace bench
