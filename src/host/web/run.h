// One run of a program in the page, with what the page chose: the card (as BLASTER or
// ULTRASND would set it) and a key script; the page has put the data files into the DOS
// directory beforehand.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include "pc/machine.h"

namespace host::web {

// The DOS drive's directory in the module's file system, where the page puts the song
// and the picture, and the trace file the page reads after a run.
constexpr const char* kDosDirectory = "/dos";
constexpr const char* kTracePath = "/trace.txt";

struct PageChoices {
  std::string card = "sb16";    // "sb16", "gus" or "none"
  std::string keys;             // the native --keys syntax, empty for none
  std::uint32_t soundRate = 0;  // the page's sound output, frames a second; 0 for none
};

// The machine with the card of that name: its variable in the DOS environment and the
// card plugged in. False for an unknown name.
bool ConfigForCard(std::string_view card, pc::MachineConfig& config);

// Runs `program` from a fresh start (`reset` puts its static records back first) and
// returns its exit code, kExitStopped when the page stopped it, or kExitBadOptions with
// `error` for a bad choice. At the end the screen the program left is drawn once more.
int RunInPage(const PageChoices& choices, void (*program)(), void (*reset)(), std::string& error);

}  // namespace host::web
