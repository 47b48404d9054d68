// Loading and freeing the song.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace player {

// Loads a module file by the kind its first bytes name (see IdentifyModule): an S3M
// ("SCRM" at offset 44), an XM ("Extended Module: " at the start) or a MOD with a
// signature through their loaders, a file of no known kind as a 15-instrument MOD; a
// known kind without a loader is not read (loadStatus 2). The outcome is left in
// song.loaded and song.loadStatus.
void LoadModule(std::string_view fileName);
// Why the last load refused its file, in words for the user; empty when the loader gave
// no more than its load status.
std::string_view LoadRefusal();

// A kind of file told by a tag in its first bytes.
struct ModuleFormat {
  const char* name;    // as messages name it: "an Impulse Tracker module"
  // Why front ends do not play a file of the kind ("not supported yet"), null when they
  // do; a kind may load (for the engine) before it plays.
  const char* refusal;
  std::uint32_t tagAt;
  std::string_view tag;
  void (*load)(std::string_view fileName);  // the loader; null: none
  std::int16_t songFormat = 0;  // the Song's format it loads as (its rules' preset)
  // The least a file of the kind holds for its loader to read its header, and what the
  // header is called ("an S3M header").
  std::uint32_t headerBytes = 0;
  const char* header = nullptr;
  // A test of the first bytes in place of the tag (null: the tag).
  bool (*test)(const std::uint8_t* head, std::size_t size) = nullptr;
};
// How many first bytes IdentifyModule looks at (at most).
constexpr std::size_t kModuleHeadBytes = 1084;
// The kind that the first `size` bytes of a file (up to kModuleHeadBytes) name, in the
// table's order: S3M first, as the loaders have always chosen it, XM and IT, a MOD
// signature, then the other trackers', packers' and sound formats' tags. Null for none (a
// 15-instrument MOD has no tag, as has data of no known kind).
const ModuleFormat* IdentifyModule(const std::uint8_t* head, std::size_t size);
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
