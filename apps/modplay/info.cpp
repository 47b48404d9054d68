#include "info.h"

#include <cstdio>
#include <string>

#include "player/song.h"

namespace modplay {
namespace {

template <std::size_t N>
std::string Text(const player::ShortString<N>& s) {
  std::string out;
  for (std::size_t i = 0; i < s.length && i < N; ++i) {
    char c = s.text[i];
    if (c == '\0') break;
    out += (c >= 32 && c < 127) ? c : '.';
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

}  // namespace

std::string SongInfo(const std::string& file, double seconds, bool frozen) {
  const player::Song& song = player::song;
  std::string out;
  char line[160];
  out += "File:        " + file + "\n";
  out += "Title:       " + Text(song.title) + "\n";
  out += std::string("Format:      ") + (song.format == player::kFormatS3m ? "S3M" : "MOD") + "\n";
  std::snprintf(line, sizeof line, "Channels:    %d\nOrders:      %d\nPatterns:    %d\n", song.channelCount,
                song.songLength, song.patternCount);
  out += line;
  std::snprintf(line, sizeof line, "Speed/tempo: %d/%d\n", song.initialSpeed, song.initialTempo);
  out += line;
  int total = static_cast<int>(seconds + 0.5);
  std::snprintf(line, sizeof line, "Duration:    %d:%02d (%.3f s, first pass%s)\n", total / 60, total % 60, seconds,
                frozen ? ", ends where the song stops" : "");
  out += line;
  out += "Instruments:\n";
  for (int i = 1; i <= song.instrumentCount && i < player::kMaxInstruments; ++i) {
    const player::Instrument& ins = song.instruments[i];
    std::string name = Text(ins.name);
    if (ins.length == 0 && name.empty()) continue;
    if (ins.looped) {
      std::snprintf(line, sizeof line, "  %2d  %-28s length %7d  loop %d-%d\n", i, name.c_str(), ins.length,
                    ins.loopStart, ins.loopEnd);
    } else {
      std::snprintf(line, sizeof line, "  %2d  %-28s length %7d\n", i, name.c_str(), ins.length);
    }
    out += line;
  }
  return out;
}

}  // namespace modplay
