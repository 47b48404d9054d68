// Loading and freeing the song.
#pragma once
#include <string_view>

namespace player {

void LoadModule(std::string_view fileName);
void FreeSong();

}  // namespace player
