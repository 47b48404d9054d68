// What --info prints about the loaded song.
#pragma once
#include <string>

namespace modplay {

// The loaded song's title, format, channels, orders, patterns, instruments and the
// length of its first pass, as lines of text.
std::string SongInfo(const std::string& file, double firstPassSeconds, bool frozen);

}  // namespace modplay
