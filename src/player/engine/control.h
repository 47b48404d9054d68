// The player's control operations called from the main program.
#pragma once

namespace player {

void ResetChannel(int channel);
void PlayerUnitInit();
void PlayerInit();
void PlayerStart();
void PlayerStop();
void PlayerShutdown();
void PlayerExitHandler();

}  // namespace player
