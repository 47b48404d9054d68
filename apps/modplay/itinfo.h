// What --info says of an IT song beside what every song has: the tracker that saved it,
// its header's switches and mixing levels, its instruments and its samples.
#pragma once
#include <string>

#include "player/song.h"

namespace modplay {

// The tracker that the header's version words name ("Impulse Tracker 2.11", "Schism
// Tracker", "ModPlug Tracker 1.09 to 1.16").
std::string ItTracker(const player::ItHeader& header);
// "IT (tracker; instruments, linear slides, ...)".
std::string ItFormat(const player::ItHeader& header);
// The "Instruments:", "Samples:" and "Mixing:" lines of the song in memory.
std::string ItCounts();
// One line per instrument ("Instrument N: ...") and per sample ("Sample N: ...").
std::string ItInstrumentsAndSamples();

}  // namespace modplay
