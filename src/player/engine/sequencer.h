// The engine's tick and its row and tick passes.
#pragma once
#include <cstdint>

namespace player {

void SequencerTick();
void ProcessNotes();
void ProcessRowEffects();
// rowStart: the tick processed a row (its first tick).
void ProcessTickEffects(bool rowStart);

// Set by tools that watch playback (the first-pass measure, modplay): called at the end of
// every tick that ran while playing, with whether that tick processed a row.
extern void (*tickObserver)(bool rowProcessed);

// Where the song goes on after its last order: its restart order (XM), else order 0.
std::uint8_t RestartOrder();

}  // namespace player
