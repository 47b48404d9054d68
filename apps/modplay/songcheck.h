// Tells a module from other files before it is played: the loaders take any file of
// 1,084 bytes or more without a signature as a 15-instrument MOD, so a file that is not a
// module would otherwise be played as noise.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace modplay {

// Checks the file on the host. Returns an empty string when it looks like a MOD or S3M
// module, otherwise what is wrong with it, for the user.
std::string CheckModuleFile(const std::string& path);

// The same check of a file's contents (the web page's, which has them in memory).
std::string CheckModuleData(const std::vector<std::uint8_t>& data);

}  // namespace modplay
