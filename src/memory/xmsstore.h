// The pattern store in extended memory: every pattern of the song in one 750 KB XMS
// block, one at a time brought into a conventional buffer that Fetch returns.
#pragma once
#include <cstdint>

#include "hooks/patternstore.h"
#include "pc/memory.h"

namespace memory {

constexpr std::uint32_t kXmsBlockKb = 750;
constexpr std::uint32_t kXmsBlockBytes = kXmsBlockKb * 1024;  // 768,000
constexpr std::uint16_t kTransferBufferBytes = 10240;
// loadStatus of a song whose patterns do not fit the block.
constexpr std::uint16_t kLoadStatusNoRoom = 3;

// The XMS Extended Memory Move Structure of function 0Bh.
struct XmsMoveRecord {
  std::uint32_t length;
  std::uint16_t sourceHandle;
  std::uint32_t sourceOffset;  // for handle 0: segment:offset, offset in the low word
  std::uint16_t destHandle;
  std::uint32_t destOffset;
} __attribute__((packed));
static_assert(sizeof(XmsMoveRecord) == 16);

extern pc::FarPtr xmsEntry;
extern std::uint16_t xmsResult;
extern std::uint8_t xmsError;
extern std::uint16_t xmsHandle;
extern std::uint8_t* transferBuffer;
extern std::uint16_t transferBufferSize;
extern std::int16_t bufferedPattern;
extern std::int32_t patternOffsets[hooks::kPatternBlocks];
extern std::uint8_t xmsInstalled;

// 0 installed; 1 no XMS driver; 2 less than 750 KB free in total; 3 the block was refused.
std::uint16_t InstallXmsStore();
void ReleaseXmsStore();
// The installed store's table with its reads made in place, for a pass over the song that
// must leave the machine as it finds it (the first pass's measure): each pattern a move
// would bring into the transfer buffer is read where it lies in the extended block, so
// that reading costs no emulated time and the buffer, the move record, bufferedPattern
// and the driver's results stay as they are. Valid until a pattern is stored or released.
hooks::PatternStore XmsReadsInPlace();
// Forgets the store without freeing anything (the machine is reset with its memory).
void ResetXmsStore();

}  // namespace memory
