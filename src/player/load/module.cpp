#include "player/load/module.h"

#include "player/song.h"

// Placeholder operations until the loaders land.
namespace player {

void LoadModule(std::string_view) { song.loadStatus = 2; }
void FreeSong() {}

}  // namespace player
