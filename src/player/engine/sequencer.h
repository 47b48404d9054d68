// The engine's tick and its row and tick passes.
#pragma once

namespace player {

void SequencerTick();
void ProcessNotes();
void ProcessRowEffects();
void ProcessTickEffects();

}  // namespace player
