// The EMS manager through INT 67h, as a program calls it.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "devices/scratch_dir.h"
#include "pc/cpu.h"
#include "pc/emm386.h"
#include "pc/machine.h"
#include "pc/memory.h"

namespace {

struct Result {
  std::uint8_t status;
  pc::Regs regs;
};

Result Call(std::uint8_t function, std::uint16_t bx = 0, std::uint16_t dx = 0, std::uint8_t al = 0) {
  pc::Regs regs;
  regs.ax = static_cast<std::uint16_t>((function << 8) | al);
  regs.bx = bx;
  regs.dx = dx;
  pc::Int(0x67, regs);
  return {regs.ah(), regs};
}

std::uint8_t* Window(int physical) { return pc::PhysPtr(0xE0000 + static_cast<std::uint32_t>(physical) * 16384); }

class Ems : public ::testing::Test {
 protected:
  void SetUp() override {
    pc::MachineConfig config;
    config.emsPages = 16;
    pc::PowerOn(config, nullptr);
  }
  std::uint16_t Allocate(std::uint16_t pages) {
    Result r = Call(0x43, pages);
    EXPECT_EQ(r.status, 0);
    return r.regs.dx;
  }
};

TEST_F(Ems, FrameAndPageCounts) {
  Result frame = Call(0x41);
  EXPECT_EQ(frame.status, 0);
  EXPECT_EQ(frame.regs.bx, 0xE000);
  std::uint16_t h = Allocate(5);
  Result counts = Call(0x42);
  EXPECT_EQ(counts.regs.bx, 11);
  EXPECT_EQ(counts.regs.dx, 16);
  EXPECT_EQ(Call(0x45, 0, h).status, 0);
  EXPECT_EQ(Call(0x42).regs.bx, 16);
}

TEST_F(Ems, StatusCodesOfFailingCalls) {
  std::uint16_t h = Allocate(2);
  Allocate(10);  // 4 pages stay free
  struct Case {
    const char* what;
    std::uint8_t function, al;
    std::uint16_t bx, dx;
    std::uint8_t status;
  };
  const Case cases[] = {
      {"more pages than exist", 0x43, 0, 17, 0, 0x87},
      {"more pages than free", 0x43, 0, 5, 0, 0x88},
      {"zero pages", 0x43, 0, 0, 0, 0x89},
      {"map with a bad handle", 0x44, 0, 0, 99, 0x83},
      {"map a logical page beyond the handle", 0x44, 0, 2, h, 0x8A},
      {"map into physical page 4", 0x44, 4, 0, h, 0x8B},
      {"free a bad handle", 0x45, 0, 0, 0, 0x83},
      {"restore with nothing saved", 0x48, 0, 0, h, 0x8E},
      {"reallocate beyond all pages", 0x51, 0, 17, h, 0x87},
      {"reallocate beyond the free pages", 0x51, 0, 7, h, 0x88},
      {"unknown function", 0x99, 0, 0, 0, 0x84},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Call(c.function, c.bx, c.dx, c.al).status, c.status) << c.what;
  }
  // The failing calls changed nothing.
  EXPECT_EQ(pc::EmsHandlePages(h), 2);
  EXPECT_EQ(Call(0x42).regs.bx, 4);
}

TEST_F(Ems, HandlesRunOut) {
  pc::MachineConfig config;
  config.emsPages = 1000;
  pc::PowerOn(config, nullptr);
  std::uint8_t last = 0;
  int got = 0;
  for (int i = 0; i < 300 && last == 0; ++i) {
    last = Call(0x43, 1).status;
    if (last == 0) ++got;
  }
  EXPECT_EQ(last, 0x85);
  EXPECT_EQ(got, 254);
}

TEST_F(Ems, MappedPagesKeepTheirContentsAcrossRemapping) {
  std::uint16_t h = Allocate(3);
  ASSERT_EQ(Call(0x44, 0, h, 0).status, 0);
  ASSERT_EQ(Call(0x44, 1, h, 1).status, 0);
  Window(0)[0] = 0x11;
  Window(0)[16383] = 0x12;
  Window(1)[5] = 0x21;
  // Swap the two pages between the windows.
  ASSERT_EQ(Call(0x44, 1, h, 0).status, 0);
  ASSERT_EQ(Call(0x44, 0, h, 1).status, 0);
  EXPECT_EQ(Window(0)[5], 0x21);
  EXPECT_EQ(Window(1)[0], 0x11);
  EXPECT_EQ(Window(1)[16383], 0x12);
  // A page mapped into two windows: the later window hands over its writes.
  Window(1)[1] = 0x55;
  ASSERT_EQ(Call(0x44, 0, h, 2).status, 0);
  EXPECT_EQ(Window(2)[1], 0x55);
  // Unmapping leaves an empty window; the page keeps what it held.
  ASSERT_EQ(Call(0x44, 0xFFFF, h, 2).status, 0);
  EXPECT_EQ(Window(2)[1], 0xFF);
  ASSERT_EQ(Call(0x44, 0, h, 3).status, 0);
  EXPECT_EQ(Window(3)[1], 0x55);
}

TEST_F(Ems, SaveAndRestoreTheMap) {
  std::uint16_t a = Allocate(2);
  std::uint16_t b = Allocate(1);
  Call(0x44, 0, a, 0);
  Call(0x44, 1, a, 1);
  Window(0)[0] = 0xA0;
  Window(1)[0] = 0xA1;
  ASSERT_EQ(Call(0x47, 0, a).status, 0);
  EXPECT_EQ(Call(0x47, 0, a).status, 0x8D);  // already saved
  EXPECT_EQ(Call(0x45, 0, a).status, 0x86);  // a saved map keeps the handle
  Call(0x44, 0, b, 0);
  Call(0x44, 0xFFFF, a, 1);
  Window(0)[0] = 0xB0;
  ASSERT_EQ(Call(0x48, 0, a).status, 0);
  EXPECT_EQ(Window(0)[0], 0xA0);
  EXPECT_EQ(Window(1)[0], 0xA1);
  EXPECT_EQ(Call(0x48, 0, a).status, 0x8E);  // restoring used up the saved map
  Call(0x44, 0, b, 0);
  EXPECT_EQ(Window(0)[0], 0xB0);
  EXPECT_EQ(Call(0x45, 0, a).status, 0);
}

TEST_F(Ems, ReallocateGrowsShrinksAndKeepsData) {
  std::uint16_t h = Allocate(1);
  Call(0x44, 0, h, 0);
  Window(0)[7] = 0x77;
  Result same = Call(0x51, 1, h);
  EXPECT_EQ(same.status, 0);
  EXPECT_EQ(same.regs.bx, 1);
  EXPECT_EQ(Window(0)[7], 0x77);
  Result grown = Call(0x51, 4, h);
  EXPECT_EQ(grown.status, 0);
  EXPECT_EQ(grown.regs.bx, 4);
  EXPECT_EQ(Call(0x42).regs.bx, 12);
  Call(0x44, 3, h, 1);
  EXPECT_EQ(Call(0x51, 1, h).status, 0);  // page 3 goes, and its window empties
  EXPECT_EQ(Window(1)[0], 0xFF);
  EXPECT_EQ(Call(0x42).regs.bx, 15);
  EXPECT_EQ(Call(0x44, 3, h, 1).status, 0x8A);
  Call(0x44, 0, h, 1);
  EXPECT_EQ(Window(1)[7], 0x77);
  // Down to none is allowed; the handle stays.
  EXPECT_EQ(Call(0x51, 0, h).status, 0);
  EXPECT_EQ(pc::EmsHandlePages(h), 0);
}

TEST_F(Ems, PagesMappedInOrderReadAsOneRun) {
  std::uint16_t h = Allocate(3);
  for (std::uint16_t page = 0; page < 3; ++page) {
    Call(0x44, page, h, 0);
    Window(0)[7] = static_cast<std::uint8_t>(0x70 + page);
  }
  Call(0x44, 1, h, 0);
  Call(0x44, 2, h, 1);
  const std::uint8_t* frame = Window(0);
  EXPECT_EQ(frame[7], 0x71);
  EXPECT_EQ(frame[16384 + 7], 0x72);
  EXPECT_EQ(pc::PhysOf(frame + 16384 + 7), 0xE4007u);
  EXPECT_EQ(pc::FarOf(frame + 16384 + 7), (pc::FarPtr{0xE400, 7}));
  EXPECT_TRUE(pc::InMemory(frame, 2 * 16384));
  EXPECT_FALSE(pc::InMemory(frame, 2 * 16384 + 1));  // window 2 shows nothing
  // Mapping shows the page as it is: a write through one window is in the page.
  Window(1)[9] = 0x99;
  Call(0x44, 2, h, 3);
  EXPECT_EQ(Window(3)[9], 0x99);
}

// Copies by physical address go window by window, whatever order the pages are in.
TEST_F(Ems, CopiesThroughWindowsOutOfOrderReachEachPage) {
  namespace fs = std::filesystem;
  const fs::path dir = devicetest::FreshDirectory("ems");
  std::string bytes(1000, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i % 251 + 1);
  std::ofstream(dir / "DATA.BIN", std::ios::binary) << bytes;
  pc::MachineConfig config;
  config.emsPages = 16;
  config.directory = dir.string();
  pc::PowerOn(config, nullptr);
  std::uint16_t h = Allocate(3);
  Call(0x44, 2, h, 0);
  Call(0x44, 0, h, 1);

  // DOS reads the file into the last 600 bytes of window 0 and on into window 1.
  const std::uint32_t at = 0xE0000 + 16384 - 600;
  pc::CopyToMemory(0x600, "DATA.BIN", 9);
  pc::Regs open;
  open.ax = 0x3D00;
  open.ds = 0x0060;
  open.dx = 0;
  pc::Int(0x21, open);
  ASSERT_FALSE(open.carry);
  pc::Regs read;
  read.ax = 0x3F00;
  read.bx = open.ax;
  read.cx = 1000;
  read.ds = static_cast<std::uint16_t>(at >> 4);
  read.dx = static_cast<std::uint16_t>(at & 15);
  pc::Int(0x21, read);
  ASSERT_FALSE(read.carry);
  EXPECT_EQ(read.ax, 1000);

  std::string back(1000, '\0');
  pc::CopyFromMemory(back.data(), at, back.size());
  EXPECT_EQ(back, bytes);
  // In order again, page 2 ends with the first 600 bytes, page 0 starts with the rest, and
  // page 1 between them kept its zeros.
  Call(0x44, 0, h, 0);
  Call(0x44, 1, h, 1);
  Call(0x44, 2, h, 2);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(Window(2)) + 16384 - 600, 600), bytes.substr(0, 600));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(Window(0)), 400), bytes.substr(600));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(Window(1)), 16384), std::string(16384, '\0'));

  // And back out of order through the host's copy.
  Call(0x44, 1, h, 0);
  Call(0x44, 0, h, 1);
  pc::CopyToMemory(0xE0000 + 16384 - 2, "abcd", 4);
  EXPECT_EQ(Window(0)[16383], 'b');
  EXPECT_EQ(Window(1)[0], 'c');
  EXPECT_EQ(Window(1)[1], 'd');
  fs::remove_all(dir);
}

TEST(EmsAbsent, NoManagerLeavesTheFunctionInAh) {
  pc::MachineConfig config;
  config.emsPages = 0;
  pc::PowerOn(config, nullptr);
  EXPECT_EQ(Call(0x41).status, 0x41);
}

}  // namespace
