#include "player/engine/control.h"

// Placeholder operations until the player's control lands.
namespace player {

void ResetChannel(int) {}
void PlayerUnitInit() {}
void PlayerInit() {}
void PlayerStart() {}
void PlayerStop() {}
void PlayerShutdown() {}
void PlayerExitHandler() {}

}  // namespace player
