/*
 * Runs a program and turns each way it can end into an exit code. Halt and RunError store their
 * codes and throw ProgramEnd; RunProgram catches it, works through the exit chain, prints the
 * report if an error is recorded, and returns ExitCode. The file operations pass DOS results
 * through Check, so a failure leaves them by the same exception and callers get no status to test.
 */
#include "pc/runtime.h"

#include <string>

#include "pc/console.h"
#include "pc/cpu.h"
#include "pc/dos.h"
#include "pc/machine.h"
#include "pc/trace.h"

namespace pc::rt {
namespace {

std::string errorFile;

void ReportError() {
  if (con::WhereX() != 1) con::WriteLn();  // the report starts a line of its own
  con::WriteLn(ErrorReport());
}

void Check(std::uint16_t dosError, const File& file) {
  if (dosError != 0) RunError(dosError, file.name);
}

}  // namespace

ExitProcedure ExitProc = nullptr;
int ExitCode = 0;
int ErrorCode = 0;

void Halt(int code) {
  ExitCode = code;
  throw ProgramEnd{};
}

void RunError(int code, std::string_view file) {
  ErrorCode = code;
  ExitCode = code;
  // Copied, because the name may belong to a File that is destroyed while the exception unwinds. A
  // call without a file clears an earlier name.
  errorFile = std::string(file);
  throw ProgramEnd{};
}

const char* ErrorMeaning(int code) {
  switch (code) {
    case 2: return "File not found";
    case 3: return "Path not found";
    case 4: return "Too many open files";
    case 5: return "File access denied";
    case 6: return "Invalid file handle";
    case 25: return "Seek error";
    case 100: return "Disk read error";
    case 103: return "File not open";
    case 200: return "Division by zero";
    case 203: return "Heap overflow error";
    case 204: return "Invalid pointer operation";
    default: return "Unknown error";
  }
}

std::string ErrorReport() {
  if (ErrorCode == 0) return {};
  std::string line = "Runtime error " + std::to_string(ErrorCode) + ": " + ErrorMeaning(ErrorCode);
  if (!errorFile.empty()) line += " (" + errorFile + ")";
  return line;
}

void Reset(File& file, std::string_view name) {
  if (file.open) Close(file);
  file.name = std::string(name);
  Check(dos::Open(name, file.handle), file);
  // Reached only when the open succeeded, since Check throws otherwise; a failed open leaves the
  // file marked closed.
  file.open = true;
}

namespace {

void RequireOpen(const File& file) {
  if (!file.open) RunError(kFileNotOpen, file.name);
}

}  // namespace

std::uint32_t FilePos(File& file) {
  RequireOpen(file);
  std::uint32_t position = 0;
  Check(dos::Seek(file.handle, 0, dos::kSeekCurrent, position), file);
  return position;
}

std::uint32_t FileSize(File& file) {
  // Measuring moves the DOS file position to the end, so the old one is kept and restored
  // afterwards.
  std::uint32_t here = FilePos(file);
  std::uint32_t size = 0;
  std::uint32_t ignored = 0;
  Check(dos::Seek(file.handle, 0, dos::kSeekEnd, size), file);
  Check(dos::Seek(file.handle, static_cast<std::int32_t>(here), dos::kSeekSet, ignored), file);
  return size;
}

void Seek(File& file, std::uint32_t position) {
  RequireOpen(file);
  std::uint32_t ignored = 0;
  Check(dos::Seek(file.handle, static_cast<std::int32_t>(position), dos::kSeekSet, ignored), file);
}

void BlockRead(File& file, void* buffer, std::uint32_t count, std::uint32_t* done) {
  RequireOpen(file);
  auto* out = static_cast<std::uint8_t*>(buffer);
  std::uint32_t total = 0;
  while (total < count) {
    std::uint32_t left = count - total;
    // One DOS read takes a 16-bit count, so larger requests are split: 100,000 bytes become 65,520
    // and then 34,480.
    std::uint16_t chunk = static_cast<std::uint16_t>(left > 0xFFF0u ? 0xFFF0u : left);
    std::uint16_t got = 0;
    Check(dos::Read(file.handle, out + total, chunk, got), file);
    total += got;
    // A short chunk means the data has run out; going on could repeat empty reads forever.
    if (got < chunk) break;
  }
  if (done != nullptr) {
    *done = total;
  } else if (total < count) {
    RunError(kDiskReadError, file.name);
  }
}

void Close(File& file) {
  RequireOpen(file);
  // Cleared before the call, as Check throws on failure and would skip a later assignment.
  file.open = false;
  Check(dos::Close(file.handle), file);
}

int RunProgram(void (*program)()) {
  try {
    program();
    ExitCode = 0;
  } catch (const ProgramEnd&) {
  } catch (const PowerOffSignal& off) {
    con::SettleScreen();
    Trace("power off " + std::to_string(off.code));
    return off.code;
  }
  // The exit procedures run with interrupts enabled, whatever the program left.
  Sti();
  while (ExitProc != nullptr) {
    ExitProcedure procedure = ExitProc;
    // A procedure that itself halts or fails is therefore not called again: its ProgramEnd is
    // caught below, its codes replace the earlier ones, and the loop goes on with whatever it left
    // in ExitProc.
    ExitProc = nullptr;
    try {
      procedure();
    } catch (const ProgramEnd&) {
    } catch (const PowerOffSignal& off) {
      con::SettleScreen();
      Trace("power off " + std::to_string(off.code));
      return off.code;
    }
  }
  // Tested after the chain, so an exit procedure that sets ErrorCode to 0 suppresses the report.
  if (ErrorCode != 0) ReportError();
  con::SettleScreen();
  Trace("exit " + std::to_string(ExitCode));
  return ExitCode;
}

void ResetRuntime() {
  ExitProc = nullptr;
  ExitCode = 0;
  ErrorCode = 0;
  errorFile.clear();
}

}  // namespace pc::rt
