// The player's control operations called from the main program.
#pragma once
#include <cstdint>
#include "pc/cpu.h"

namespace player {

void ResetChannel(int channel);
// The player's unit initialisation: the heap pattern store installed and the player's
// tick procedures registered with the tick sources (RegisterTicks).
void PlayerUnitInit();
void RegisterTicks();
void PlayerInit();
void PlayerStart();
// PlayerStart's preparation of the engine state without its device steps, `playing`
// left clear: the engine alone can then play the song (the first-pass measure).
void PrepareStart();
void PlayerStop();
void PlayerShutdown();
void PlayerExitHandler();

// Moves playback to row 0 of another order, as a position jump on the current row would:
// the next tick starts that row. For front ends while the song plays; the tick interrupt
// is held meanwhile.
void JumpToOrder(std::uint8_t order);

// The interrupt vector of the device's line, chosen by PlayerInit, and the handler it held
// before (the drivers install theirs on deviceVector; the system-timer path chains savedVector).
extern std::uint8_t deviceVector;
extern pc::InterruptHandler savedVector;

// Power-on state of the control operations' own bookkeeping (tests).
void ResetPlayerControl();

}  // namespace player
