// What the fuzz targets share: a scratch directory as the machine's DOS drive, the input
// written there as a file, and a program run on the machine under the run-time.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pc/machine.h"

namespace fuzz {

// The scratch directory of this process (created once, removed at exit).
const std::string& ScratchDirectory();
// Writes the bytes to the scratch directory under `name`.
void WriteScratchFile(const std::string& name, const std::uint8_t* data, std::size_t size);
// Powers the machine on with the scratch directory as its drive and runs the program.
int RunOnMachine(void (*program)(), std::vector<std::pair<std::string, std::string>> environment = {},
                 pc::Nanos limit = 30 * pc::kSecond);

// Writes the input as "tunedata.mod", at least 48 bytes (zeros added), with `id` written
// over it at `offset`: the mark that keeps every input on one loader's path.
void WriteModuleWithId(const std::uint8_t* data, std::size_t size, std::string_view id, std::size_t offset = 0);

// A program: the player's set-up, LoadModule("tunedata.mod") and FreeSong.
void LoadAndFree();
// The player's set-up on the card the environment names (detected and configured).
void InitPlayerOnDetectedCard();
// A program: that set-up, LoadModule("tunedata.mod"), FreeSong and PlayerShutdown.
void LoadAndFreeOnDetectedCard();

}  // namespace fuzz
