/*
 * Feeds scan codes to the machine, both queued for a later time and sent at once, and checks what
 * a program sees at port 60h and in the BIOS key buffer. Tests that use the machine power it on
 * first, so no key is left from an earlier test, and a queued event shows once Advance has passed
 * its time.
 */
#include <gtest/gtest.h>

#include "pc/bios.h"
#include "pc/console.h"
#include "pc/keyboard.h"
#include "pc/machine.h"
#include "pc/ports.h"

namespace {

TEST(Keyboard, ScheduledKeysReachPort60hAndTheBuffer) {
  pc::PowerOn(pc::MachineConfig{}, nullptr);
  pc::ScheduleKeyEvent(10 * pc::kMillisecond, pc::kScanEsc);
  pc::ScheduleKeyEvent(60 * pc::kMillisecond, pc::kScanEsc | pc::kBreak);
  pc::Advance(5 * pc::kMillisecond);
  EXPECT_EQ(pc::In8(0x60), 0);
  EXPECT_FALSE(pc::con::KeyPressed());
  pc::Advance(10 * pc::kMillisecond);
  EXPECT_EQ(pc::In8(0x60), pc::kScanEsc);  // held: the make code stays until the next event
  EXPECT_TRUE(pc::con::KeyPressed());
  pc::Advance(50 * pc::kMillisecond);
  // Release is the make code with bit 7 set: 01h | 80h = 81h.
  EXPECT_EQ(pc::In8(0x60), 0x81);
  EXPECT_EQ(pc::BiosReadKey(), 0x011B);  // Esc: scan 01h, ASCII 1Bh; the break adds nothing
  EXPECT_FALSE(pc::BiosKeyPending());
}

TEST(Keyboard, FullBufferDropsKeys) {
  pc::PowerOn(pc::MachineConfig{}, nullptr);
  for (int i = 0; i < 20; ++i) {
    pc::KeyEvent(0x1E);  // 'a'
    pc::Advance(pc::kMicrosecond);
  }
  int read = 0;
  while (pc::BiosReadKey() != 0) ++read;
  // BiosReadKey gives 0 once empty, which ends the count; five of the twenty keys are lost.
  EXPECT_EQ(read, 15);  // 16 slots, one always free
}

TEST(Keyboard, KeyNames) {
  struct Case {
    const char* name;
    std::uint8_t code;
  };
  for (Case c : {Case{"esc", 0x01}, Case{"space", 0x39}, Case{"enter", 0x1C}, Case{"a", 0x1E},
                 Case{"z", 0x2C}, Case{"q", 0x10}, Case{"1", 0x02}, Case{"0", 0x0B},
                 Case{"left", 0x4B}, Case{"F1", 0}, Case{"", 0}}) {
    EXPECT_EQ(pc::ScanCodeForName(c.name), c.code) << c.name;
  }
}

}  // namespace
