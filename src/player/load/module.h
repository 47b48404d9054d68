// Loading and freeing the song.
#pragma once
#include <cstdint>
#include <string_view>

namespace player {

// Loads a MOD or S3M file (S3M when offset 44 holds "SCRM"); the outcome is left in
// song.loaded and song.loadStatus.
void LoadModule(std::string_view fileName);
// Stops playback, releases the patterns and the sample memory and empties the
// instrument records. Safe to call in any state.
void FreeSong();

// The loader's read buffer while a load runs (null otherwise). The UltraSound sample
// store reads sample data through it, in blocks of at most kLoadBufferBytes.
constexpr std::uint32_t kLoadBufferBytes = 8192;
extern std::uint8_t* loadBuffer;

}  // namespace player
