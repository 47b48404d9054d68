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

// Moves playback to a row of an order, as a position jump on the current row would: the
// next tick starts that row, and a pattern loop or delay under way is dropped. For front
// ends while the song plays; the tick interrupt is held meanwhile.
void JumpToRow(std::uint8_t order, std::uint8_t row);
// JumpToRow to row 0.
void JumpToOrder(std::uint8_t order);
// The tempo, and the output path's tick pacing after it, as the tempo effect sets them.
void SetTempo(std::uint8_t tempo);

// The interrupt vector of the device's line, chosen by PlayerInit, and the handler it held
// before (the drivers install theirs on deviceVector; the system-timer path chains savedVector).
extern std::uint8_t deviceVector;
extern pc::InterruptHandler savedVector;

// Power-on state of the control operations' own bookkeeping (tests).
void ResetPlayerControl();

}  // namespace player
