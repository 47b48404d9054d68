// The project's version and the sound cards its machine emulates, for --version.
#pragma once
#include <string>

namespace host {

// "NAME VERSION", the program's name first (host/messages.h).
std::string VersionLine();

// The cards, one line each, for the intro (chosen by BLASTER and ULTRASND).
std::string EmulatedCards();

}  // namespace host
