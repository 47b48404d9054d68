/*
 * Keeps one program name for the whole process and heads the stderr lines with it.
 */
#include "host/messages.h"

#include <cstdio>

namespace host {
namespace {

std::string programName = "intro";

}  // namespace

void SetProgramName(std::string_view argv0) {
  const std::size_t slash = argv0.rfind('/');
  std::string_view name = slash == std::string_view::npos ? argv0 : argv0.substr(slash + 1);
  // An empty name, as from "bin/", leaves the earlier one in place.
  if (!name.empty()) programName = std::string(name);
}

const std::string& ProgramName() { return programName; }

void Say(std::string_view line) {
  std::fprintf(stderr, "%s: %.*s\n", programName.c_str(), static_cast<int>(line.size()), line.data());
  std::fflush(stderr);
}

}  // namespace host
