// DOS files and environment, the run-time's checked operations, exit codes and the
// exit-procedure chain.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "devices/scratch_dir.h"
#include "pc/console.h"
#include "pc/cpu.h"
#include "pc/dos.h"
#include "pc/machine.h"
#include "pc/memory.h"
#include "pc/runtime.h"

namespace {

namespace fs = std::filesystem;

// Checks the emulated DOS layer, run-time and console against a real scratch directory on the
// host. The fixture fills that directory and powers the machine on with a ConsoleCapture as its
// host, so whatever the machine shows comes back through the overrides and can be compared. Tests
// of exit codes and error reports hand a small plain function to RunProgram and check what it
// returns. Those functions take no arguments, so the exit-procedure tests pass their results
// through the globals chainOrder, firstRan and secondRan, which must be cleared before use.
struct ConsoleCapture : pc::Host {
  std::string text;
  // Each entry is how many rows up the changed line stands and its full new text, copied because a
  // string_view owns nothing.
  std::vector<std::pair<int, std::string>> changed;
  std::vector<std::string> lines;  // the copy that cannot go back
  int bells = 0;
  void OnConsole(std::string_view t) override { text += t; }
  void OnConsoleLineChanged(int up, std::string_view line) override { changed.emplace_back(up, std::string(line)); }
  void OnConsoleLine(std::string_view line) override { lines.emplace_back(line); }
  void OnBell() override { ++bells; }
};

class DosRuntime : public ::testing::Test {
 protected:
  // Names are stored here in mixed case, so an open that ignored case only by luck would show.
  // Each ofstream is a temporary that closes at the end of its statement, so the files are
  // complete before PowerOn.
  void SetUp() override {
    dir = devicetest::FreshDirectory("dos");
    fs::create_directories(dir / "Sub");
    std::ofstream(dir / "Data.Bin", std::ios::binary) << "0123456789";
    std::ofstream(dir / "Sub" / "inner.txt") << "x";
    pc::MachineConfig config;
    config.directory = dir.string();
    config.environment = {{"BLASTER", "A220 I7 D1"}, {"lower", "no"}};
    pc::PowerOn(config, &host);
  }
  // remove_all does not follow symbolic links, so the link to /dev/zero made in OpenErrors goes
  // while the device stays.
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir;
  ConsoleCapture host;
};

TEST_F(DosRuntime, OpenReadSeekCloseWithCaseInsensitiveNames) {
  std::uint16_t handle = 0;
  ASSERT_EQ(pc::dos::Open("DATA.BIN", handle), 0);
  char buffer[8] = {};
  std::uint16_t done = 0;
  EXPECT_EQ(pc::dos::Read(handle, buffer, 4, done), 0);
  EXPECT_EQ(done, 4);
  EXPECT_EQ(std::string(buffer, 4), "0123");
  std::uint32_t position = 0;
  // The file holds ten bytes, so 2 before the end is position 8 and the read of 8 below can give
  // only 2.
  EXPECT_EQ(pc::dos::Seek(handle, -2, pc::dos::kSeekEnd, position), 0);
  EXPECT_EQ(position, 8u);
  EXPECT_EQ(pc::dos::Read(handle, buffer, 8, done), 0);
  EXPECT_EQ(done, 2);  // a short read is no error for DOS
  EXPECT_EQ(pc::dos::Close(handle), 0);
  EXPECT_EQ(pc::dos::Close(handle), pc::dos::kInvalidHandle);
  EXPECT_EQ(pc::dos::Open("sub\\INNER.TXT", handle), 0);
}

// Reads and seeks of every size and place give the file's own bytes and places, across
// the blocks the host reads ahead, back into them, past the end and straight through.
TEST_F(DosRuntime, ReadsAndSeeksGiveTheFilesBytesWhereverTheyFall) {
  std::vector<std::uint8_t> bytes(50'000);
  // i * 7 alone repeats every 256 bytes; adding i / 251 shifts the pattern, so data taken from the
  // wrong block does not match by accident.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  std::ofstream(dir / "big.bin", std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  struct Step {
    std::uint8_t whence;
    std::int32_t offset;
    std::uint16_t count;  // then read this many
  };
  // Positions after each read: 3, 16383, 110, 50000 (from 20110, only 29890 bytes are left),
  // 50000, 50100 (nothing read), 16385, and 16385 again after stepping back one byte.
  const Step steps[] = {
      {pc::dos::kSeekCurrent, 0, 3},         {pc::dos::kSeekCurrent, 0, 16'380},  // to a block's end, and over it
      {pc::dos::kSeekSet, 10, 100},          // back into a block read before
      {pc::dos::kSeekCurrent, 20'000, 40'000},  // a read larger than a block, to the end
      {pc::dos::kSeekEnd, -5, 5},            {pc::dos::kSeekEnd, 100, 10},         // past the end: nothing
      {pc::dos::kSeekSet, 16'383, 2},        {pc::dos::kSeekCurrent, -1, 1},
  };
  std::uint16_t handle = 0;
  ASSERT_EQ(pc::dos::Open("BIG.BIN", handle), 0);
  // The place the file pointer should have, kept apart from the emulation and moved by the bytes
  // really read, not by those asked for.
  std::int64_t model = 0;
  for (const Step& step : steps) {
    const std::int64_t from = step.whence == pc::dos::kSeekSet ? 0 : step.whence == pc::dos::kSeekEnd ? 50'000 : model;
    model = from + step.offset;
    std::uint32_t position = 0;
    ASSERT_EQ(pc::dos::Seek(handle, step.offset, step.whence, position), 0);
    EXPECT_EQ(position, model);
    std::vector<std::uint8_t> got(step.count);
    std::uint16_t done = 0;
    ASSERT_EQ(pc::dos::Read(handle, got.data(), step.count, done), 0);
    // The clamp gives 29890 for the 40000 asked at 20110, and 0 at 50100, where the difference is
    // negative.
    const auto expected = static_cast<std::uint16_t>(std::clamp<std::int64_t>(50'000 - model, 0, step.count));
    ASSERT_EQ(done, expected) << "at " << model;
    // At 50100 the begin iterator would lie outside the vector, so it is held at the end; done is
    // 0 there and nothing is compared.
    EXPECT_TRUE(std::equal(got.begin(), got.begin() + done, bytes.begin() + std::min<std::int64_t>(model, 50'000)))
        << "at " << model;
    model += done;
  }
  std::uint32_t position = 0;
  EXPECT_EQ(pc::dos::Seek(handle, -1, pc::dos::kSeekSet, position), 25);  // before the start
  EXPECT_EQ(pc::dos::Close(handle), 0);
}

TEST_F(DosRuntime, OpenErrors) {
  // What is not a regular file is refused at once: reading a FIFO would wait for ever.
  ASSERT_EQ(mkfifo((dir / "Pipe.pcx").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", dir / "zero.mod");
  struct Case {
    const char* name;
    std::uint16_t error;
  };
  for (Case c : {Case{"missing.mod", pc::dos::kFileNotFound}, Case{"nodir\\file", pc::dos::kPathNotFound},
                 Case{"..\\etc\\passwd", pc::dos::kPathNotFound}, Case{"sub", pc::dos::kAccessDenied},
                 Case{"pipe.pcx", pc::dos::kAccessDenied}, Case{"ZERO.MOD", pc::dos::kAccessDenied},
                 Case{"", pc::dos::kFileNotFound}, Case{"data.bin", 0}}) {
    EXPECT_EQ(pc::dos::FindFile(dir.string(), c.name), c.error) << c.name;
    // The good name is not opened here, since a handle left open would spoil the count of 15
    // below.
    if (c.error == 0) continue;
    std::uint16_t handle = 0;
    EXPECT_EQ(pc::dos::Open(c.name, handle), c.error) << c.name;
  }
  std::vector<std::uint16_t> handles;
  std::uint16_t handle = 0;
  std::uint16_t error = 0;
  while ((error = pc::dos::Open("data.bin", handle)) == 0) handles.push_back(handle);
  EXPECT_EQ(error, pc::dos::kTooManyOpenFiles);
  EXPECT_EQ(handles.size(), 15u);
}

TEST_F(DosRuntime, EnvironmentLookupUpperCasesTheName) {
  EXPECT_EQ(pc::dos::GetEnv("blaster"), "A220 I7 D1");
  // The name asked for becomes LOWER, which does not match the entry stored as lower, even though
  // the caller spelled it exactly.
  EXPECT_EQ(pc::dos::GetEnv("lower"), "");  // the block keeps names as given
  EXPECT_EQ(pc::dos::GetEnv("ULTRASND"), "");
}

TEST_F(DosRuntime, CharacterOutputThroughInt21AndTheBell) {
  pc::Regs regs;
  regs.set_ah(0x02);
  regs.dx = 'Z';
  pc::Int(0x21, regs);
  // Only DX changes, so this second call relies on AH still holding 02h after the first.
  regs.dx = 7;
  pc::Int(0x21, regs);
  EXPECT_EQ(host.text, std::string("Z") + '\a');
  EXPECT_EQ(host.bells, 1);
  EXPECT_EQ(pc::Peek8(pc::kTextMemory), 'Z');
}

int chainOrder = 0;
int firstRan = 0, secondRan = 0;
pc::rt::ExitProcedure savedExit = nullptr;
void First() {
  firstRan = ++chainOrder;
}
void Second() {
  secondRan = ++chainOrder;
  pc::rt::ExitProc = savedExit;  // a chained procedure restores the one it replaced
}

// Saving ExitProc before installing Second is what links the chain. Halt(7) runs Second, which
// puts First back, and then First runs. First leaves ExitProc alone, so the run-time must clear it
// before each call or First would run again and firstRan would pass 2.
void ProgramWithChain() {
  pc::rt::ExitProc = First;
  savedExit = pc::rt::ExitProc;
  pc::rt::ExitProc = Second;
  pc::rt::Halt(7);
}

TEST_F(DosRuntime, ExitChainRunsNewestFirstAndHaltCodeIsReturned) {
  chainOrder = firstRan = secondRan = 0;
  EXPECT_EQ(pc::rt::RunProgram(ProgramWithChain), 7);
  EXPECT_EQ(secondRan, 1);
  EXPECT_EQ(firstRan, 2);
}

// Ten bytes are there and 16 are asked for without a count argument, so the short read becomes
// run-time error 100.
void ReadPastEnd() {
  pc::rt::File file;
  pc::rt::Reset(file, "data.bin");
  char buffer[16];
  pc::rt::BlockRead(file, buffer, 16);
}
// The same short read with a count argument is no error; Halt carries the count of 10 out as the
// exit code.
void ReadCounted() {
  pc::rt::File file;
  pc::rt::Reset(file, "data.bin");
  char buffer[16];
  std::uint32_t done = 0;
  pc::rt::BlockRead(file, buffer, 16, &done);
  pc::rt::Halt(static_cast<int>(done));
}
void OpenMissing() {
  pc::rt::File file;
  pc::rt::Reset(file, "zq1.pcx");
}
// The file was never Reset, so it has no name and the expected report ends without one.
void ReadClosed() {
  pc::rt::File file;
  char c;
  pc::rt::BlockRead(file, &c, 1);
}
void NormalEnd() {}

TEST_F(DosRuntime, RunTimeErrorsGiveTheirNumberAndAReport) {
  struct Case {
    void (*program)();
    int code;
    const char* report;
  };
  for (Case c : {Case{ReadPastEnd, 100, "Runtime error 100: Disk read error (data.bin)"},
                 Case{OpenMissing, 2, "Runtime error 2: File not found (zq1.pcx)"},
                 Case{ReadClosed, 103, "Runtime error 103: File not open"},
                 Case{ReadCounted, 10, nullptr}, Case{NormalEnd, 0, nullptr}}) {
    // The captured text is cleared for each case, or an earlier report would be found again and
    // fail the cases that expect none.
    host.text.clear();
    pc::rt::ResetRuntime();
    EXPECT_EQ(pc::rt::RunProgram(c.program), c.code);
    if (c.report != nullptr) {
      EXPECT_NE(host.text.find(c.report), std::string::npos) << host.text;
    } else {
      EXPECT_EQ(host.text.find("Runtime error"), std::string::npos);
    }
  }
}

// Never returns by itself, so RunProgram can only come back through the power-off.
void RunUntilPowerOff() {
  for (;;) pc::Idle();
}

TEST_F(DosRuntime, PowerOffEndsTheRunWithoutExitProcedures) {
  pc::MachineConfig config;
  config.directory = dir.string();
  config.powerOffAt = 2 * pc::kSecond;
  // Powers on a second time, because the power-off time is part of the configuration and SetUp
  // gave none.
  pc::PowerOn(config, &host);
  firstRan = chainOrder = 0;
  pc::rt::ExitProc = First;
  EXPECT_EQ(pc::rt::RunProgram(RunUntilPowerOff), 124);
  EXPECT_EQ(firstRan, 0);
  // Idling must stop exactly at the power-off time and not run past it.
  EXPECT_EQ(pc::Now(), 2 * pc::kSecond);
}

TEST_F(DosRuntime, ConsoleWritesTheTextScreenAndMovesTheCursor) {
  pc::con::WriteLn("Sound Device:-1");
  pc::con::GotoXY(13, 4);
  pc::con::Write(".");
  pc::con::WriteInt(-42);
  EXPECT_EQ(pc::Peek8(pc::kTextMemory), 'S');
  EXPECT_EQ(pc::Peek8(pc::kTextMemory + 1), 0x07);
  // A row is 80 cells of two bytes, character then attribute, and GotoXY counts from 1. Row 4 thus
  // starts 480 bytes in and column 13 is cell 12; the dot stands there and "-42" fills cells 13 to
  // 15.
  std::uint32_t row4 = pc::kTextMemory + 3 * 160;
  EXPECT_EQ(pc::Peek8(row4 + 12 * 2), '.');
  EXPECT_EQ(pc::Peek8(row4 + 13 * 2), '-');
  EXPECT_EQ(pc::Peek8(row4 + 15 * 2), '2');
  pc::Nanos before = pc::Now();
  pc::con::Delay(40);
  EXPECT_EQ(pc::Now() - before, 40 * pc::kMillisecond);
}

}  // namespace

namespace {

TEST_F(DosRuntime, BothConsoleCopiesShowTheScreensRows) {
  pc::con::WriteLn("Sound Device:5");
  pc::con::GotoXY(1, 4);
  pc::con::WriteLn("Calculating[    ]");
  // "Calculating[" takes 12 columns, so column 13 is the first blank of the bar. The WriteLn
  // before left the terminal on row 5, which is why the change is reported one row up.
  pc::con::GotoXY(13, 4);
  pc::con::Write(".");
  pc::con::GotoXY(14, 4);
  pc::con::Write(".");
  // A terminal gets the rows passed over as blank lines and the rewritten row again whole.
  EXPECT_EQ(host.text, "Sound Device:5\r\n\r\n\r\nCalculating[    ]\r\n");
  ASSERT_EQ(host.changed.size(), 2u);
  EXPECT_EQ(host.changed[1], (std::pair<int, std::string>{1, "Calculating[..  ]"}));
  // A file gets each row once: those above when text comes below them, the bar's row in
  // its last form when the screen ends.
  EXPECT_EQ(host.lines, (std::vector<std::string>{"Sound Device:5", "", ""}));
  pc::con::SettleScreen();
  EXPECT_EQ(host.lines, (std::vector<std::string>{"Sound Device:5", "", "", "Calculating[..  ]"}));
}

// Thirty lines (the screen scrolls), then a load that fails after "loading".
void LinesThenALoadError() {
  for (int i = 0; i < 30; ++i) pc::con::WriteLn("line " + std::to_string(i));
  pc::con::Write("loading");
  pc::rt::RunError(pc::rt::kDiskReadError, "tunedata.mod");
}

TEST_F(DosRuntime, ACopyGetsEveryLineOnceAcrossScrollsAndTheErrorReportOnALineOfItsOwn) {
  std::vector<std::string> expected;
  for (int i = 0; i < 30; ++i) expected.push_back("line " + std::to_string(i));
  // Nothing here calls SettleScreen, so the end of the run must itself hand over the rows still on
  // the screen.
  EXPECT_EQ(pc::rt::RunProgram(LinesThenALoadError), 100);
  expected.push_back("loading");
  expected.push_back("Runtime error 100: Disk read error (tunedata.mod)");
  EXPECT_EQ(host.lines, expected);
  EXPECT_EQ(pc::rt::ErrorReport(), expected.back());
}

}  // namespace
