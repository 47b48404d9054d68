/*
 * Joins the program's name, fetched at run time, with a version fixed at compile time.
 */
#include "host/version.h"

#include "host/messages.h"

#ifndef ZQ_VERSION
// Used when the build defines none; a definition must be a quoted string.
#define ZQ_VERSION "unknown"
#endif

namespace host {

std::string VersionLine() { return ProgramName() + " " + ZQ_VERSION; }

std::string EmulatedCards() {
  return "Emulated sound cards:\n"
         "  Gravis UltraSound (GF1, 1 MB of sample memory), from ULTRASND\n"
         "  Sound Blaster (DSP 2.01), from BLASTER with T1\n"
         "  Sound Blaster Pro (DSP 3.02), from BLASTER with T2 to T5\n"
         "  Sound Blaster 16 (DSP 4.05), from BLASTER with T6\n";
}

}  // namespace host
