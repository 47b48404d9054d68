// What --info prints about the loaded song.
#pragma once
#include <string>

namespace modplay {

// The loaded song's file size, title, format in detail (the MOD's signature and layout,
// the S3M's, XM's or IT's tracker), channels, orders, patterns, instruments and the length
// of its first pass: one "Key: value" line each, then one line
// per instrument ("Instrument N: ...") and, for an XM, one per sample after its instrument
// ("Sample N: ...", numbered through the song); for an IT song one line per sample.
// `gainLine` (a whole line) comes before the length.
std::string SongInfo(const std::string& file, double firstPassSeconds, bool frozen, const std::string& gainLine);

}  // namespace modplay
