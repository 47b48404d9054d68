// The engine's tick and its row and tick passes.
#pragma once
#include <cstdint>

namespace player {

void SequencerTick();
void ProcessNotes();
void ProcessRowEffects();
void ProcessTickEffects();

// Set by tools that watch playback (the first-pass measure, modplay): called at the end of
// every tick that ran while playing, with whether that tick processed a row.
extern void (*tickObserver)(bool rowProcessed);

// Set by tools that follow what is heard (modplay's timeline): called by the output path
// when the requests of the ticks run so far start to sound, with the emulated time (ns)
// at which the card plays them.
extern void (*heardObserver)(std::int64_t when);

}  // namespace player
