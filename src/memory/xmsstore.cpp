#include "memory/xmsstore.h"

#include "hooks/patternstore.h"
#include "pc/cpu.h"
#include "pc/heap.h"
#include "pc/himem.h"

namespace memory {

pc::FarPtr xmsEntry;
std::uint16_t xmsResult = 0;
std::uint8_t xmsError = 0;
std::uint16_t xmsHandle = 0;
std::uint8_t* transferBuffer = nullptr;
std::uint16_t transferBufferSize = 0;
std::int16_t bufferedPattern = -1;
std::int32_t patternOffsets[hooks::kPatternBlocks];
std::uint8_t xmsInstalled = 0;

namespace {

// The move record lives in conventional memory, where the driver reads it through DS:SI.
XmsMoveRecord* moveRecord = nullptr;

void CallDriver(pc::Regs& regs) {
  pc::FarCall(xmsEntry.seg, xmsEntry.off, regs);
  if (regs.ah() != 0x08) {
    xmsResult = regs.ax;
    xmsError = regs.bl();
  }
}

void Move(std::uint16_t sourceHandle, std::uint32_t sourceOffset, std::uint16_t destHandle,
          std::uint32_t destOffset) {
  moveRecord->length = hooks::patternSize;
  moveRecord->sourceHandle = sourceHandle;
  moveRecord->sourceOffset = sourceOffset;
  moveRecord->destHandle = destHandle;
  moveRecord->destOffset = destOffset;
  pc::FarPtr record = pc::FarOf(moveRecord);
  pc::Regs regs;
  regs.set_ah(0x0B);
  regs.ds = record.seg;
  regs.si = record.off;
  CallDriver(regs);
}

std::uint32_t RealModePointer(const void* p) {
  pc::FarPtr far = pc::FarOf(p);
  return (std::uint32_t{far.seg} << 16) | far.off;
}

void ForgetOffsets() {
  for (std::int32_t& offset : patternOffsets) offset = -1;
}

bool InTable(std::uint16_t pattern) { return pattern < hooks::kPatternBlocks; }

// Brings a pattern into the transfer buffer unless it is there already. A number beyond
// the table (kNoBlock for an order marker) has no place in the block: nothing moves.
void BringIn(std::uint16_t pattern) {
  if (!InTable(pattern) || bufferedPattern == static_cast<std::int16_t>(pattern)) return;
  Move(xmsHandle, static_cast<std::uint32_t>(patternOffsets[pattern]), 0, RealModePointer(transferBuffer));
  bufferedPattern = static_cast<std::int16_t>(pattern);
}

void XmsInit(std::uint16_t, std::uint16_t size) {
  ForgetOffsets();
  hooks::patternSize = size;
  bufferedPattern = -1;
}

void XmsReleaseAll() { ForgetOffsets(); }

// Each pattern has a fixed place given by its number. A pattern whose place lies beyond
// the block is refused with its load status, so a song never plays stale data silently.
std::uint16_t XmsAllocate(std::uint16_t pattern) {
  std::uint32_t offset = std::uint32_t{pattern} * hooks::patternSize;
  if (!InTable(pattern) || offset + hooks::patternSize > kXmsBlockBytes) return kLoadStatusNoRoom;
  patternOffsets[pattern] = static_cast<std::int32_t>(offset);
  return 0;
}

void XmsStore(std::uint16_t pattern, const void* source) {
  if (!InTable(pattern)) return;
  Move(0, RealModePointer(source), xmsHandle, static_cast<std::uint32_t>(patternOffsets[pattern]));
}

void XmsRelease(std::uint16_t pattern) {
  if (InTable(pattern)) patternOffsets[pattern] = -1;
}

std::uint8_t* XmsFetch(std::uint16_t) { return transferBuffer; }

void XmsAnnounce(std::uint16_t pattern) { BringIn(pattern); }
void XmsBeginRow(std::uint16_t pattern) { BringIn(pattern); }
void XmsEndRow(std::uint16_t) {}

// The reads in place: the pattern a move would have brought into the transfer buffer last,
// and where its bytes lie.
std::int16_t inPlacePattern = -1;
const std::uint8_t* inPlaceBytes = nullptr;

// BringIn without the move: where the move would succeed, the pattern is read where it
// lies in the block; where it would fail, the bytes read stay those of the last one.
void BringInPlace(std::uint16_t pattern) {
  if (!InTable(pattern) || inPlacePattern == static_cast<std::int16_t>(pattern)) return;
  const std::uint8_t* bytes =
      hooks::patternSize % 2 != 0
          ? nullptr
          : pc::XmsBlockBytes(xmsHandle, static_cast<std::uint32_t>(patternOffsets[pattern]), hooks::patternSize);
  if (bytes != nullptr) inPlaceBytes = bytes;
  inPlacePattern = static_cast<std::int16_t>(pattern);
}

std::uint8_t* InPlaceFetch(std::uint16_t) { return const_cast<std::uint8_t*>(inPlaceBytes); }

}  // namespace

hooks::PatternStore XmsReadsInPlace() {
  inPlacePattern = bufferedPattern;
  inPlaceBytes = transferBuffer;
  hooks::PatternStore view = hooks::patternStore;
  view.Fetch = InPlaceFetch;
  view.Announce = BringInPlace;
  view.BeginRow = BringInPlace;
  view.EndRow = XmsEndRow;
  return view;
}

std::uint16_t InstallXmsStore() {
  transferBuffer = nullptr;
  transferBufferSize = 0;
  bufferedPattern = 0;
  xmsHandle = 0;
  pc::Regs regs;
  regs.ax = 0x4300;
  pc::Int(0x2F, regs);
  if (regs.al() != 0x80) return 1;
  regs.ax = 0x4310;
  pc::Int(0x2F, regs);
  xmsEntry = pc::FarPtr{regs.es, regs.bx};

  pc::Regs query;
  query.set_ah(0x08);
  CallDriver(query);
  xmsResult = query.dx;  // the total free amount in KB, not the largest block
  if (query.dx < kXmsBlockKb) return 2;

  ForgetOffsets();
  pc::Regs allocate;
  allocate.set_ah(0x09);
  allocate.dx = kXmsBlockKb;
  CallDriver(allocate);
  if (xmsResult != 1) return 3;
  xmsHandle = allocate.dx;

  transferBufferSize = kTransferBufferBytes;
  transferBuffer = static_cast<std::uint8_t*>(pc::GetMem(transferBufferSize));
  moveRecord = static_cast<XmsMoveRecord*>(pc::GetMem(sizeof(XmsMoveRecord)));

  hooks::patternStore = hooks::PatternStore{XmsInit,  XmsReleaseAll, XmsAllocate, XmsStore,  XmsRelease,
                                            XmsFetch, XmsAnnounce,   XmsBeginRow, XmsEndRow};
  xmsInstalled = 1;
  return 0;
}

void ResetXmsStore() {
  xmsEntry = pc::FarPtr{};
  xmsResult = 0;
  xmsError = 0;
  xmsHandle = 0;
  transferBuffer = nullptr;
  transferBufferSize = 0;
  bufferedPattern = -1;
  for (std::int32_t& offset : patternOffsets) offset = 0;
  xmsInstalled = 0;
  moveRecord = nullptr;
  inPlacePattern = -1;
  inPlaceBytes = nullptr;
}

void ReleaseXmsStore() {
  if (xmsInstalled != 1) return;
  pc::FreeMem(transferBuffer, transferBufferSize);
  pc::FreeMem(moveRecord, sizeof(XmsMoveRecord));
  transferBuffer = nullptr;
  moveRecord = nullptr;
  pc::Regs regs;
  regs.set_ah(0x0A);
  regs.dx = xmsHandle;
  CallDriver(regs);
  xmsInstalled = 0;
}

}  // namespace memory
