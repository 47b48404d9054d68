// The engine's tick and its row and tick passes.
#pragma once

namespace player {

void SequencerTick();
void ProcessNotes();
void ProcessRowEffects();
// rowStart: the tick processed a row (its first tick).
void ProcessTickEffects(bool rowStart);

// Set by tools that watch playback (the first-pass measure, modplay): called at the end of
// every tick that ran while playing, with whether that tick processed a row.
extern void (*tickObserver)(bool rowProcessed);

}  // namespace player
