// Loading and freeing the song.
#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

namespace player {

// Loads a MOD, S3M or XM file (S3M when offset 44 holds "SCRM", XM when the file begins
// with "Extended Module: "); the outcome is left in song.loaded and song.loadStatus.
void LoadModule(std::string_view fileName);
// Why the last load refused its file, in words for the user; empty when the loader gave
// no more than its load status.
std::string_view LoadRefusal();
// The pattern layout that a MOD file's signature (its 4 bytes at offset 1080) names.
struct ModLayout {
  int channels;
  // FLT8: each pattern is stored as two four-channel halves, the left channels first, and
  // the order list counts the halves.
  bool patternsInPairs = false;
};
// 4 channels for "M.K." and "M!K!", the number before "CHN" or "CH" (32 when that is no
// number, as in "ACHN"), which may be out of range; the well-known 31-instrument tags
// "M&K!" and "FLT4" (4 channels), "CD61" and "CD81" (6 and 8), "TDZ1" to "TDZ4" (1 to 4)
// and "FLT8" (8, in pairs). None when the bytes are no signature, so that the file is the
// older 15-instrument layout.
std::optional<ModLayout> ModSignatureLayout(const char* signature);
// Stops playback, releases the patterns and the sample memory and empties the
// instrument records. Safe to call in any state.
void FreeSong();

}  // namespace player
