/*
 * Allocates and frees blocks on the machine's Pascal-style heap and checks their placement, the
 * space left and the run-time error each misuse gives. Every test powers the machine on first, so
 * it starts from an empty heap of known size. The two failing sequences are plain functions
 * because RunProgram runs them and returns their error number.
 */
#include <gtest/gtest.h>

#include "pc/heap.h"
#include "pc/machine.h"
#include "pc/memory.h"
#include "pc/runtime.h"

namespace {

TEST(Heap, BlocksLieInConventionalMemoryAndAreReused) {
  pc::PowerOn(pc::MachineConfig{}, nullptr);
  void* a = pc::GetMem(1000);
  void* b = pc::GetMem(24);
  ASSERT_TRUE(pc::InMemory(a, 1000));
  EXPECT_GE(pc::PhysOf(a), pc::kHeapStart);
  EXPECT_EQ(pc::PhysOf(b), pc::PhysOf(a) + 1000);
  pc::FreeMem(a, 1000);
  EXPECT_EQ(pc::GetMem(500), a);  // first fit
  EXPECT_EQ(pc::MemAvail(), pc::kDefaultHeapBytes - 24 - 504);  // sizes round up to 8
}

TEST(Heap, FreeingMergesNeighbours) {
  pc::PowerOn(pc::MachineConfig{}, nullptr);
  void* a = pc::GetMem(64);
  void* b = pc::GetMem(64);
  void* c = pc::GetMem(64);
  pc::FreeMem(a, 64);
  pc::FreeMem(c, 64);
  // The middle block goes last, so it has to join free space on both sides at once.
  pc::FreeMem(b, 64);
  EXPECT_EQ(pc::MaxAvail(), pc::kDefaultHeapBytes);
}

void AllocateTooMuch() {
  pc::GetMem(300 * 1024);
  // 300 KB fits in the 450 KB heap, but 200 KB more does not fit in the 150 KB left.
  pc::GetMem(200 * 1024);
}

TEST(Heap, ExhaustionIsRunTimeError203) {
  pc::MachineConfig config;
  EXPECT_EQ(config.heapBytes, 450u * 1024);
  pc::PowerOn(config, nullptr);
  EXPECT_EQ(pc::rt::RunProgram(AllocateTooMuch), 203);
}

void FreeTwice() {
  void* p = pc::GetMem(16);
  pc::FreeMem(p, 16);
  pc::FreeMem(p, 16);
}

TEST(Heap, FreeingAFreeBlockIsInvalidPointerOperation) {
  pc::PowerOn(pc::MachineConfig{}, nullptr);
  EXPECT_EQ(pc::rt::RunProgram(FreeTwice), 204);
}

TEST(Heap, CapacityIsASettingOfTheMachine) {
  pc::MachineConfig config;
  config.heapBytes = 64 * 1024;
  pc::PowerOn(config, nullptr);
  EXPECT_EQ(pc::MaxAvail(), 64u * 1024);
}

}  // namespace
