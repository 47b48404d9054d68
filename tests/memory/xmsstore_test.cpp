// The extended-memory pattern store.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>

#include "hooks/patternstore.h"
#include "memory/xmsstore.h"
#include "pc/cpu.h"
#include "pc/heap.h"
#include "pc/himem.h"
#include "pc/machine.h"
#include "pc/runtime.h"
#include "player/song.h"

namespace {

using hooks::patternStore;

void PowerOnWith(std::uint32_t kilobytes) {
  memory::ReleaseXmsStore();
  pc::MachineConfig config;
  config.xmsKilobytes = kilobytes;
  pc::PowerOn(config, nullptr);
  memory::xmsInstalled = 0;
  hooks::patternStore = hooks::PatternStore{};
}

pc::Regs Call(std::uint8_t function, std::uint16_t dx = 0) {
  pc::Regs regs;
  regs.set_ah(function);
  regs.dx = dx;
  pc::FarCall(pc::kXmsEntry.seg, pc::kXmsEntry.off, regs);
  return regs;
}

TEST(XmsStore, InstallationResults) {
  PowerOnWith(0);
  EXPECT_EQ(memory::InstallXmsStore(), 1);
  PowerOnWith(700);
  EXPECT_EQ(memory::InstallXmsStore(), 2);
  // 800 KB free in all, but in two pieces of 400 KB: no 750 KB block.
  PowerOnWith(1000);
  std::uint16_t a = Call(0x09, 400).dx;
  Call(0x09, 200);
  Call(0x0A, a);
  std::uint32_t heapBefore = pc::MemAvail();
  EXPECT_EQ(memory::InstallXmsStore(), 3);
  EXPECT_EQ(pc::MemAvail(), heapBefore);  // nothing stays allocated
  EXPECT_EQ(patternStore.Fetch, nullptr);  // the table is left alone
  PowerOnWith(15 * 1024);
  EXPECT_EQ(memory::InstallXmsStore(), 0);
  EXPECT_EQ(memory::xmsInstalled, 1);
  EXPECT_NE(patternStore.Fetch, nullptr);
  memory::ReleaseXmsStore();
  EXPECT_EQ(memory::xmsInstalled, 0);
  EXPECT_EQ(Call(0x08).dx, 15 * 1024);  // the block went back to the driver
}

class InstalledStore : public ::testing::Test {
 protected:
  void SetUp() override {
    PowerOnWith(15 * 1024);
    ASSERT_EQ(memory::InstallXmsStore(), 0);
  }
  void TearDown() override { memory::ReleaseXmsStore(); }

  // Stores pattern p filled with the byte p + 1.
  void StorePattern(std::uint16_t p) {
    std::uint8_t* source = static_cast<std::uint8_t*>(pc::GetMem(hooks::patternSize));
    std::memset(source, p + 1, hooks::patternSize);
    patternStore.Allocate(p);
    patternStore.Store(p, source);
    pc::FreeMem(source, hooks::patternSize);
  }
  std::uint8_t Buffered() { return patternStore.Fetch(0)[0]; }
};

TEST_F(InstalledStore, CapacityAt32And18Channels) {
  patternStore.Init(128, 32 * 320);
  EXPECT_EQ(patternStore.Allocate(74), 0);  // 75 patterns of 10,240 bytes fit
  EXPECT_EQ(patternStore.Allocate(75), memory::kLoadStatusNoRoom);

  patternStore.Init(128, 18 * 320);
  for (std::uint16_t p = 0; p < 128; ++p) EXPECT_EQ(patternStore.Allocate(p), 0) << p;  // all 128 at 5,760 bytes

  // Blocks of long patterns (XM) are numbered on: 600 of 4 channels fit in the block.
  patternStore.Init(600, 4 * 320);
  EXPECT_EQ(patternStore.Allocate(599), 0);
  EXPECT_EQ(patternStore.Allocate(hooks::kPatternBlocks - 1), memory::kLoadStatusNoRoom);
}

TEST_F(InstalledStore, MovesOnlyWhenThePatternChanges) {
  patternStore.Init(3, 4 * 320);
  for (std::uint16_t p = 0; p < 3; ++p) StorePattern(p);
  std::uint64_t moved = pc::XmsBytesMoved();
  patternStore.Announce(1);
  EXPECT_EQ(Buffered(), 2);
  EXPECT_EQ(pc::XmsBytesMoved(), moved + 1280);
  patternStore.Announce(1);
  patternStore.BeginRow(1);
  EXPECT_EQ(pc::XmsBytesMoved(), moved + 1280);  // already there
  patternStore.BeginRow(2);
  EXPECT_EQ(Buffered(), 3);
  EXPECT_EQ(patternStore.Fetch(0), patternStore.Fetch(127));  // always the one buffer
}

TEST_F(InstalledStore, AnnounceOfAnUnstoredPatternKeepsTheBuffer) {
  patternStore.Init(2, 4 * 320);
  StorePattern(0);
  patternStore.BeginRow(0);
  patternStore.Announce(7);  // never stored: the driver refuses the move
  EXPECT_EQ(memory::xmsResult, 0);
  EXPECT_EQ(memory::xmsError, pc::kXmsBadSourceOffset);
  EXPECT_EQ(Buffered(), 1);
  EXPECT_EQ(memory::bufferedPattern, 7);
  patternStore.BeginRow(0);  // the pattern actually played comes back in
  EXPECT_EQ(memory::bufferedPattern, 0);
  EXPECT_EQ(Buffered(), 1);
}

// The sequencer names an order marker's (or an S3M entry 128..253's) block as kNoBlock.
TEST_F(InstalledStore, BlockNumbersBeyondTheTableMoveNothing) {
  patternStore.Init(2, 4 * 320);
  StorePattern(0);
  patternStore.BeginRow(0);
  std::uint64_t moved = pc::XmsBytesMoved();
  patternStore.Announce(hooks::kNoBlock);
  patternStore.BeginRow(hooks::kPatternBlocks);
  EXPECT_EQ(pc::XmsBytesMoved(), moved);
  EXPECT_EQ(memory::bufferedPattern, 0);
}

TEST_F(InstalledStore, InitForgetsTheBufferedPatternReleaseAllDoesNot) {
  patternStore.Init(2, 4 * 320);
  StorePattern(0);
  patternStore.BeginRow(0);
  patternStore.ReleaseAll();
  EXPECT_EQ(memory::bufferedPattern, 0);
  EXPECT_EQ(Buffered(), 1);
  patternStore.Init(2, 4 * 320);
  EXPECT_EQ(memory::bufferedPattern, -1);
}

// The reads in place give, step by step, the bytes the moves would have brought into the
// buffer (a refused move keeps the last pattern's, a block number beyond the table moves
// nothing), and leave the machine's clock, the buffer and the driver as they were.
TEST_F(InstalledStore, ReadsInPlaceGiveWhatTheMovesWouldBringAndTouchNothing) {
  patternStore.Init(3, 4 * 320);
  for (std::uint16_t p = 0; p < 3; ++p) StorePattern(p);
  patternStore.BeginRow(2);
  const std::uint16_t steps[] = {2, 0, 7, hooks::kNoBlock, 1, 1, 7, 0};
  const hooks::PatternStore installed = patternStore;
  const hooks::PatternStore inPlace = memory::XmsReadsInPlace();
  const pc::Nanos now = pc::Now();
  const std::uint64_t moved = pc::XmsBytesMoved();
  std::uint8_t viewed[std::size(steps)];
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    (i % 2 == 0 ? inPlace.Announce : inPlace.BeginRow)(steps[i]);
    viewed[i] = inPlace.Fetch(steps[i])[0];
  }
  EXPECT_EQ(pc::Now(), now);
  EXPECT_EQ(pc::XmsBytesMoved(), moved);
  EXPECT_EQ(memory::bufferedPattern, 2);
  EXPECT_EQ(Buffered(), 3);
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    (i % 2 == 0 ? installed.Announce : installed.BeginRow)(steps[i]);
    EXPECT_EQ(viewed[i], Buffered()) << "step " << i << ", pattern " << steps[i];
  }
}

}  // namespace
