// Tells a module from other files before it is played, and names what a file is when it
// cannot be played ("a MultiTracker module: not supported (MOD, S3M, XM and IT are)"): the kinds the
// loaders' table knows by their tags; a file with none is taken as a 15-instrument MOD
// only when its header makes sense as one (the loader would play anything as noise).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace modplay {

// Checks the file on the host. Returns an empty string when it looks like a module the
// loaders play, otherwise one line of what it is or what is wrong with it, for the user.
std::string CheckModuleFile(const std::string& path);

// The same check of a file's contents (the web page's, which has them in memory).
std::string CheckModuleData(const std::vector<std::uint8_t>& data);

}  // namespace modplay
