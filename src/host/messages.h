// The host's messages to the user: one line each on stderr, headed by the program's name,
// so that the intro and modplay speak for themselves.
#pragma once
#include <string>
#include <string_view>

namespace host {

// Takes the program's name from argv[0] (its last path component); "intro" until set.
void SetProgramName(std::string_view argv0);
const std::string& ProgramName();

// Writes "NAME: line" and a line end to stderr.
void Say(std::string_view line);

}  // namespace host
