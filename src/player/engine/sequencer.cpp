#include "player/engine/sequencer.h"

// Placeholder operations until the sequencer lands.
namespace player {

void SequencerTick() {}
void ProcessNotes() {}
void ProcessRowEffects() {}
void ProcessTickEffects() {}

}  // namespace player
