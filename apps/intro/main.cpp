// The intro executable: its options set up the emulated PC and the host, then the intro
// (or, with --self-check, the machine's self-check program) runs on it; the intro itself
// reads no command line.
#include <string>
#include <vector>

#include "command.h"
#include "host/messages.h"
#include "intro/intro.h"
#include "selfcheck.h"

int main(int argc, char** argv) {
  if (argc > 0) host::SetProgramName(argv[0]);
  return introapp::IntroCommand(std::vector<std::string>(argv + 1, argv + argc), intro::IntroMain,
                                selfcheck::SelfCheckMain);
}
