// What --info prints about the loaded song.
#pragma once
#include <cstddef>
#include <string>

#include "player/song.h"

namespace modplay {

// The loaded song's file size, title, format in detail (the MOD's signature and layout,
// the S3M's, XM's or IT's tracker), channels, orders, patterns, instruments and the length
// of its first pass: one "Key: value" line each, then one line
// per instrument ("Instrument N: ...") and, for an XM, one per sample after its instrument
// ("Sample N: ...", numbered through the song); for an IT song one line per sample.
// `gainLine` (a whole line) comes before the length.
std::string SongInfo(const std::string& file, double firstPassSeconds, bool frozen, const std::string& gainLine);

// A name field of the song as --info shows it: up to its length or its first NUL, each
// byte that is not printable ASCII as '.', without the spaces at its end.
template <std::size_t N>
std::string NameText(const player::ShortString<N>& name) {
  std::string out;
  for (std::size_t i = 0; i < name.length && i < N; ++i) {
    const char c = name.text[i];
    if (c == '\0') break;
    out += (c >= 32 && c < 127) ? c : '.';
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

}  // namespace modplay
