// Loading and freeing the song.
#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

namespace player {

// Loads a MOD or S3M file (S3M when offset 44 holds "SCRM"); the outcome is left in
// song.loaded and song.loadStatus.
void LoadModule(std::string_view fileName);
// The channel count that a MOD file's signature (its 4 bytes at offset 1080) names: 4 for
// "M.K." and "M!K!", the number before "CHN" or "CH" (32 when that is no number, as in
// "ACHN"), which may be out of range; none when the bytes are no signature, so that the
// file is the older 15-instrument layout.
std::optional<int> ModSignatureChannels(const char* signature);
// Stops playback, releases the patterns and the sample memory and empties the
// instrument records. Safe to call in any state.
void FreeSong();

}  // namespace player
