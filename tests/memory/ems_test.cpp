// The expanded-memory services over the machine's EMS manager, with emsStatus.
#include <gtest/gtest.h>

#include <cstdint>

#include "memory/ems.h"
#include "pc/emm386.h"
#include "pc/machine.h"
#include "pc/memory.h"

namespace {

using namespace memory;

// Physical page n of the page frame lies at E0000h + n * 16384, so page 1 is at E4000h. The
// pointer shows whichever logical page is mapped there at the moment.
std::uint8_t* Window(int physical) { return pc::PhysPtr(0xE0000 + static_cast<std::uint32_t>(physical) * 16384); }

class EmsServices : public ::testing::Test {
 protected:
  void SetUp() override {
    pc::MachineConfig config;
    // Eight pages are few enough that the requests for 9 and 20 pages below must be refused.
    config.emsPages = 8;
    pc::PowerOn(config, nullptr);
  }
};

TEST_F(EmsServices, EveryOperationLeavesTheManagersStatus) {
  // A value no call below is expected to leave is planted first, so the zero after EmsPageFrame
  // must have been written by that call.
  emsStatus = 0xEE;
  EXPECT_EQ(EmsPageFrame(), 0xE000);
  EXPECT_EQ(emsStatus, 0);

  const std::uint16_t h = EmsAllocate(2);
  EXPECT_EQ(emsStatus, 0);
  EXPECT_NE(h, 0);
  EmsAllocate(9);
  EXPECT_EQ(emsStatus, 0x87);
  // The handle owns logical pages 0 and 1: page 2 is just past its end, page 1 is the last that
  // maps.
  EmsMap(h, 2, 0);
  EXPECT_EQ(emsStatus, 0x8A);
  EmsMap(h, 1, 0);
  EXPECT_EQ(emsStatus, 0);
  // Nothing was saved under this handle, so there is no map to restore.
  EmsRestoreMap(h);
  EXPECT_EQ(emsStatus, 0x8E);
  EmsFree(h + 1);
  EXPECT_EQ(emsStatus, 0x83);
  EmsFree(h);
  EXPECT_EQ(emsStatus, 0);
  EXPECT_EQ(pc::EmsHandlePages(h), -1);
}

TEST_F(EmsServices, ReallocateReportsTheNewCount) {
  const std::uint16_t h = EmsAllocate(1);
  EmsMap(h, 0, 0);
  Window(0)[0] = 0x5A;
  EXPECT_EQ(EmsReallocate(h, 1), 1);  // the same count: nothing changes
  EXPECT_EQ(emsStatus, 0);
  EXPECT_EQ(Window(0)[0], 0x5A);
  EXPECT_EQ(EmsReallocate(h, 6), 6);
  EXPECT_EQ(pc::EmsHandlePages(h), 6);
  EXPECT_EQ(EmsReallocate(h, 20), 6);  // refused: the count stays
  EXPECT_EQ(emsStatus, 0x87);
  EXPECT_EQ(EmsReallocate(h, 1), 1);
  // Logical page 0 goes into another window than before; the marker byte shows that its contents
  // survived growing to six pages and shrinking to one.
  EmsMap(h, 0, 1);
  EXPECT_EQ(Window(1)[0], 0x5A);
}

TEST_F(EmsServices, SavedMapComesBackAfterOtherMappings) {
  const std::uint16_t h = EmsAllocate(4);
  for (std::uint8_t p = 0; p < 4; ++p) {
    EmsMap(h, p, p);
    Window(p)[0] = static_cast<std::uint8_t>(0x10 + p);
  }
  EmsSaveMap(h);
  EXPECT_EQ(emsStatus, 0);
  EmsSaveMap(h);
  EXPECT_EQ(emsStatus, 0x8D);
  // Windows 0 and 1 now show pages 3 and 2. Without a working restore, window 0 would read 13h
  // instead of 10h.
  EmsMap(h, 3, 0);
  EmsMap(h, 2, 1);
  EmsRestoreMap(h);
  EXPECT_EQ(emsStatus, 0);
  for (int p = 0; p < 4; ++p) EXPECT_EQ(Window(p)[0], 0x10 + p) << p;
  EmsFree(h);
  EXPECT_EQ(emsStatus, 0);
}

TEST(EmsServicesAbsent, NoManagerShowsAsAnError) {
  pc::MachineConfig config;
  config.emsPages = 0;
  pc::PowerOn(config, nullptr);
  EmsPageFrame();
  EXPECT_NE(emsStatus, 0);
}

}  // namespace
