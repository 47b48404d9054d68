// DOS services: files (open read-only, read, seek, close) with DOS error codes, the
// environment, console character output, interrupt vectors; INT 21h reaches them too.
// The machine's DOS drive is a host directory; names are resolved inside it only.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>
#include "pc/cpu.h"

namespace pc::dos {

// DOS error codes.
constexpr std::uint16_t kFileNotFound = 2;
constexpr std::uint16_t kPathNotFound = 3;
constexpr std::uint16_t kTooManyOpenFiles = 4;
constexpr std::uint16_t kAccessDenied = 5;
constexpr std::uint16_t kInvalidHandle = 6;

constexpr std::uint8_t kSeekSet = 0, kSeekCurrent = 1, kSeekEnd = 2;

// Each returns 0 or a DOS error code. Open takes regular files only; anything else (a
// directory, a FIFO, a device) is access denied.
std::uint16_t Open(std::string_view name, std::uint16_t& handle);
std::uint16_t Read(std::uint16_t handle, void* buffer, std::uint16_t count, std::uint16_t& done);
std::uint16_t Seek(std::uint16_t handle, std::int32_t offset, std::uint8_t whence,
                   std::uint32_t& position);
std::uint16_t Close(std::uint16_t handle);

// Whether Open would find `name` as a regular file on a drive whose directory is
// `directory` (0), or the error it would give; opens nothing.
std::uint16_t FindFile(const std::string& directory, std::string_view name);

// Environment lookup; the name is upper-cased first. A missing variable is "".
std::string GetEnv(std::string_view name);

// INT 21h AH 02h: one character to the console (7 rings the bell).
void WriteChar(char c);

void Int21(Regs& regs);  // vector 21h

// Power-on: no open files; the drive and the environment block (NAME=value, names as given).
void ResetDos(std::string directory, std::vector<std::pair<std::string, std::string>> environment);

}  // namespace pc::dos
