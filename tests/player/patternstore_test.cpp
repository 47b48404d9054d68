// The heap pattern store: blocks per pattern, copies, releasing once, heap exhaustion.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "pc/heap.h"
#include "pc/machine.h"
#include "pc/runtime.h"
#include "player/patternstore.h"

namespace {

using hooks::patternStore;

// Runs the pattern store behind hooks::patternStore on an emulated machine, checking block
// contents through Fetch and heap use through pc::MemAvail. SetUp powers the machine on and
// installs the heap store before each test, which then calls Init with a block count and size
// before anything else.
class HeapPatternStore : public ::testing::Test {
 protected:
  void SetUp() override { PowerOn(pc::kDefaultHeapBytes); }
  static void PowerOn(std::uint32_t heapBytes) {
    pc::MachineConfig config;
    config.heapBytes = heapBytes;
    pc::PowerOn(config, nullptr);
    player::InstallHeapStore();
  }
};

TEST_F(HeapPatternStore, StoredPatternsAreCopiesAndOthersHaveNoBlock) {
  patternStore.Init(3, 1280);
  EXPECT_EQ(hooks::patternSize, 1280);
  for (std::uint16_t p : std::initializer_list<std::uint16_t>{0, 1, 2, 127, 128, 254, 255, 1023, hooks::kNoBlock}) EXPECT_EQ(patternStore.Fetch(p), nullptr) << p;

  std::vector<std::uint8_t> source(1280);
  // The byte cast wraps: i = 37 gives 259, stored as 3.
  for (std::size_t i = 0; i < source.size(); ++i) source[i] = static_cast<std::uint8_t>(i * 7);
  patternStore.Allocate(2);
  patternStore.Store(2, source.data());
  // Had Store kept the pointer, the block would now read as zeros.
  source.assign(source.size(), 0);  // the loader reuses its buffer

  const std::uint8_t* block = patternStore.Fetch(2);
  ASSERT_NE(block, nullptr);
  for (std::size_t i = 0; i < 1280; ++i) ASSERT_EQ(block[i], static_cast<std::uint8_t>(i * 7)) << i;
  EXPECT_EQ(patternStore.Fetch(1), nullptr);
  // The row hooks do nothing in this backend.
  patternStore.Announce(254);
  patternStore.BeginRow(2);
  patternStore.EndRow(2);
  EXPECT_EQ(patternStore.Fetch(2), block);
}

TEST_F(HeapPatternStore, ReleasingFreesEachBlockOnce) {
  const std::uint32_t free = pc::MemAvail();
  patternStore.Init(4, 10240);
  for (std::uint16_t p = 0; p < 4; ++p) patternStore.Allocate(p);
  // An exact match: neither Init nor a block's bookkeeping may take heap of its own.
  EXPECT_EQ(pc::MemAvail(), free - 4 * 10240);

  patternStore.Release(1);
  patternStore.Release(1);
  EXPECT_EQ(patternStore.Fetch(1), nullptr);
  EXPECT_EQ(pc::MemAvail(), free - 3 * 10240);

  // Block 1 is already released, so only three blocks go back.
  patternStore.ReleaseAll();
  EXPECT_EQ(pc::MemAvail(), free);
  patternStore.ReleaseAll();
  EXPECT_EQ(pc::MemAvail(), free);
  for (std::uint16_t p = 0; p < 4; ++p) EXPECT_EQ(patternStore.Fetch(p), nullptr);
}

TEST_F(HeapPatternStore, InitForgetsBlocksWithoutFreeing) {
  patternStore.Init(1, 1280);
  patternStore.Allocate(0);
  // Taken with the block still allocated, so an equal figure after the second Init means its 1280
  // bytes stay taken; call ReleaseAll first to get them back.
  const std::uint32_t free = pc::MemAvail();
  patternStore.Init(1, 1280);
  EXPECT_EQ(patternStore.Fetch(0), nullptr);
  EXPECT_EQ(pc::MemAvail(), free);
}

TEST_F(HeapPatternStore, HeapExhaustionIsRunTimeError203) {
  // Room for 40960 bytes at most, while eight blocks need 81920, so an Allocate fails by the
  // fifth.
  PowerOn(4 * 10240);
  const int code = pc::rt::RunProgram([] {
    patternStore.Init(8, 10240);
    for (std::uint16_t p = 0; p < 8; ++p) patternStore.Allocate(p);
  });
  EXPECT_EQ(code, pc::rt::kHeapOverflow);
  EXPECT_EQ(pc::rt::ErrorCode, pc::rt::kHeapOverflow);
}

}  // namespace
