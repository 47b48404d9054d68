// The intro executable: the host's options set up the emulated PC, then the intro (or,
// with --self-check, the machine's self-check program) runs on it; the intro itself
// reads no command line.
#include <string>
#include <vector>

#include "host/command.h"
#include "host/messages.h"
#include "intro/intro.h"
#include "selfcheck.h"

int main(int argc, char** argv) {
  if (argc > 0) host::SetProgramName(argv[0]);
  return host::IntroCommand(std::vector<std::string>(argv + 1, argv + argc), intro::IntroMain,
                           selfcheck::SelfCheckMain);
}
