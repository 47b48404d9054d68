// The language run-time: the exit-procedure chain, Halt, run-time errors with their
// report, checked file operations, and the program runner that returns the exit code.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace pc::rt {

// Run-time error numbers.
constexpr int kFileNotFound = 2;
constexpr int kPathNotFound = 3;
constexpr int kTooManyOpenFiles = 4;
constexpr int kAccessDenied = 5;
constexpr int kInvalidHandle = 6;
constexpr int kDiskReadError = 100;
constexpr int kFileNotOpen = 103;
constexpr int kHeapOverflow = 203;

// The exit-procedure chain: at the end of the program the runner calls ExitProc while it
// is not null, clearing it before each call; a procedure that chained itself in restores
// the saved previous one.
using ExitProcedure = void (*)();
extern ExitProcedure ExitProc;
extern int ExitCode;
extern int ErrorCode;  // the run-time error number, 0 for a normal end

// Halt and RunError unwind to the program runner by throwing ProgramEnd. Code that must
// clean up on the way out may catch it, clean up and rethrow; nothing else catches it.
struct ProgramEnd {};

[[noreturn]] void Halt(int code);
// Ends the program with a run-time error; `file` names the file of an I/O error.
[[noreturn]] void RunError(int code, std::string_view file = {});
const char* ErrorMeaning(int code);
// The report of the run-time error that ended the program, as the console shows it
// ("Runtime error 100: Disk read error (tunedata.mod)"); empty after a normal end.
std::string ErrorReport();

// A file opened through the run-time; every operation is checked and a failure is a
// run-time error with the DOS error number.
struct File {
  std::uint16_t handle = 0;
  bool open = false;
  std::string name;
};
void Reset(File& file, std::string_view name);
std::uint32_t FileSize(File& file);
std::uint32_t FilePos(File& file);
void Seek(File& file, std::uint32_t position);
// Reads count bytes; with `done` null a short read is error 100, else the count read.
void BlockRead(File& file, void* buffer, std::uint32_t count, std::uint32_t* done = nullptr);
void Close(File& file);

// Runs a program on the machine: the exit chain and the error report at its end.
// Returns the exit code. A power-off of the machine ends the run at once (no exit
// procedures) with the power-off code.
int RunProgram(void (*program)());

// Power-on state of the run-time: empty chain, codes 0.
void ResetRuntime();

}  // namespace pc::rt
