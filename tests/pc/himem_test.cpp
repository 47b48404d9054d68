// The XMS driver from its interrupt and entry point, as a driver client sees it.
#include <gtest/gtest.h>

#include "pc/cpu.h"
#include "pc/himem.h"
#include "pc/machine.h"
#include "pc/memory.h"

namespace {

// Calls the driver as a client does, through its far entry point with the function number in AH.
// DX carries the argument: kilobytes for 09h, a handle for 0Ah. The registers come back whole
// because results lie in different places: AX is the success flag or a size, DX the new handle or
// the total, BL the error code.
pc::Regs Call(std::uint8_t function, std::uint16_t dx = 0) {
  pc::Regs regs;
  regs.set_ah(function);
  regs.dx = dx;
  pc::FarCall(pc::kXmsEntry.seg, pc::kXmsEntry.off, regs);
  return regs;
}

void PowerOnWith(std::uint32_t kilobytes) {
  pc::MachineConfig config;
  config.xmsKilobytes = kilobytes;
  pc::PowerOn(config, nullptr);
}

TEST(XmsDriver, PresenceAndEntryPoint) {
  PowerOnWith(15 * 1024);
  pc::Regs regs;
  regs.ax = 0x4300;
  pc::Int(0x2F, regs);
  EXPECT_EQ(regs.al(), 0x80);
  regs.ax = 0x4310;
  pc::Int(0x2F, regs);
  EXPECT_EQ((pc::FarPtr{regs.es, regs.bx}), pc::kXmsEntry);

  // A machine without extended memory has no driver, so the presence call must not answer 80h.
  PowerOnWith(0);
  regs.ax = 0x4300;
  pc::Int(0x2F, regs);
  EXPECT_NE(regs.al(), 0x80);
}

TEST(XmsDriver, AllocateFreeAndQueryWithFragmentation) {
  PowerOnWith(1600);
  pc::Regs free = Call(0x08);
  EXPECT_EQ(free.ax, 1600);
  EXPECT_EQ(free.dx, 1600);
  // The pool becomes a (500), b (100), c (500) and a rest of 500. Freeing a and c leaves b as a
  // wall between a hole of 500 and one of 1000, which is why 1200 is refused below although 1500
  // is free in total.
  std::uint16_t a = Call(0x09, 500).dx;
  std::uint16_t b = Call(0x09, 100).dx;
  std::uint16_t c = Call(0x09, 500).dx;
  EXPECT_EQ(Call(0x0A, a).ax, 1);
  EXPECT_EQ(Call(0x0A, c).ax, 1);
  free = Call(0x08);
  EXPECT_EQ(free.dx, 1500);  // total
  EXPECT_EQ(free.ax, 1000);  // c's place and the rest of the pool lie together
  pc::Regs refused = Call(0x09, 1200);
  EXPECT_EQ(refused.ax, 0);
  EXPECT_EQ(refused.bl(), pc::kXmsNoMemory);
  EXPECT_EQ(Call(0x0A, b).ax, 1);
  pc::Regs again = Call(0x0A, b);
  EXPECT_EQ(again.ax, 0);
  EXPECT_EQ(again.bl(), pc::kXmsBadHandle);
}

// Writes a move record at 1000h and moves through it.
pc::Regs MoveBy(std::uint32_t length, std::uint16_t sh, std::uint32_t so, std::uint16_t dh, std::uint32_t doff) {
  // The record is 16 bytes without padding: length, source handle and offset, destination handle
  // and offset. DS:SI = 0100:0000 is the same physical address 1000h. With handle 0 the offset is
  // a segment:offset pair, segment in the high word.
  pc::Poke32(0x1000, length);
  pc::Poke16(0x1004, sh);
  pc::Poke32(0x1006, so);
  pc::Poke16(0x100A, dh);
  pc::Poke32(0x100C, doff);
  pc::Regs regs;
  regs.set_ah(0x0B);
  regs.ds = 0x0100;
  regs.si = 0;
  pc::FarCall(pc::kXmsEntry.seg, pc::kXmsEntry.off, regs);
  return regs;
}

TEST(XmsDriver, MovesBetweenConventionalMemoryAndABlock) {
  PowerOnWith(1024);
  std::uint16_t h = Call(0x09, 1).dx;
  for (int i = 0; i < 16; ++i) pc::Poke8(0x2000 + i, static_cast<std::uint8_t>(i + 1));
  EXPECT_EQ(MoveBy(16, 0, 0x02000000, h, 1000).ax, 1);  // 0200:0000
  EXPECT_EQ(MoveBy(16, h, 1000, 0, 0x03000000).ax, 1);
  EXPECT_EQ(pc::Peek8(0x3000), 1);
  EXPECT_EQ(pc::Peek8(0x300F), 16);
  EXPECT_EQ(pc::XmsBytesMoved(), 32u);

  struct Case {
    std::uint32_t length;
    std::uint16_t sh;
    std::uint32_t so;
    std::uint16_t dh;
    std::uint32_t doff;
    std::uint8_t error;
  };
  // Each case breaks one rule against the 1 KB block h. 1020 + 16 = 1036 runs past its 1024 bytes,
  // and FFFFFFFFh + 16 would wrap to 15 in 32 bits, so it must not pass as a small end offset.
  for (Case c : {Case{15, 0, 0x02000000, h, 0, pc::kXmsBadLength},
                 Case{16, 9, 0, 0, 0x03000000, pc::kXmsBadSourceHandle},
                 Case{16, h, 0xFFFFFFFF, 0, 0x03000000, pc::kXmsBadSourceOffset},
                 Case{16, h, 1020, 0, 0x03000000, pc::kXmsBadSourceOffset},
                 Case{16, 0, 0x02000000, 7, 0, pc::kXmsBadDestHandle},
                 Case{16, 0, 0x02000000, h, 1024, pc::kXmsBadDestOffset}}) {
    pc::Poke8(0x3000, 0xEE);
    pc::Regs r = MoveBy(c.length, c.sh, c.so, c.dh, c.doff);
    EXPECT_EQ(r.ax, 0);
    EXPECT_EQ(r.bl(), c.error);
    EXPECT_EQ(pc::Peek8(0x3000), 0xEE);  // nothing moved
  }
}

}  // namespace
