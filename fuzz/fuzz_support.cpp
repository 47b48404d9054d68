/*
 * Turns each fuzz input into a file in a per-process scratch directory, then runs one of the
 * programs below on a machine that has this directory as its drive. The input must be written
 * before RunOnMachine is called, because the programs load it by the fixed name "tunedata.mod".
 * The directory is reused from one input to the next, and each write replaces the file of that
 * name.
 */
#include "fuzz_support.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "devices/detect.h"
#include "intro/intro.h"
#include "pc/runtime.h"
#include "player/engine/control.h"
#include "player/load/module.h"

namespace fuzz {

namespace {

std::string scratch;

void RemoveScratch() {
  std::error_code ignored;
  // The error_code overload reports a failed removal without throwing, as an exception leaving an
  // atexit handler would terminate the process.
  std::filesystem::remove_all(scratch, ignored);
}

}  // namespace

const std::string& ScratchDirectory() {
  if (scratch.empty()) {
    scratch = (std::filesystem::temp_directory_path() / ("zq-fuzz-" + std::to_string(getpid()))).string();
    std::filesystem::create_directories(scratch);
    std::atexit(RemoveScratch);  // the folder goes when the process ends normally
  }
  return scratch;
}

void WriteScratchFile(const std::string& name, const std::uint8_t* data, std::size_t size) {
  std::string path = ScratchDirectory() + "/" + name;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) std::abort();
  // An empty input skips fwrite, so its data pointer may be null.
  if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);
}

void WriteModuleWithId(const std::uint8_t* data, std::size_t size, std::string_view id, std::size_t offset) {
  std::vector<std::uint8_t> file(data, data + size);
  // With a four-byte id at offset 44, an empty input grows to 48 bytes and the id fills the last
  // four.
  file.resize(std::max({file.size(), std::size_t{48}, offset + id.size()}), 0);
  std::memcpy(file.data() + offset, id.data(), id.size());
  WriteScratchFile("tunedata.mod", file.data(), file.size());
}

int RunOnMachine(void (*program)(), std::vector<std::pair<std::string, std::string>> environment, pc::Nanos limit) {
  pc::MachineConfig config;
  config.directory = ScratchDirectory();
  for (const auto& [name, value] : environment) {
    if (name == "BLASTER") config.blaster = pc::BlasterCardFromEnv(value);
    if (name == "ULTRASND") config.ultrasound = pc::UltraSoundCardFromEnv(value);
  }
  // Moved only after the loop above has read the card settings from it.
  config.environment = std::move(environment);
  config.powerOffAt = limit;
  intro::ResetProgram();  // every input runs on the program as it starts
  pc::PowerOn(config, nullptr);
  return pc::rt::RunProgram(program);
}

void LoadAndFree() {
  player::PlayerUnitInit();
  player::PlayerInit();
  player::LoadModule("tunedata.mod");
  player::FreeSong();
}

void InitPlayerOnDetectedCard() {
  player::PlayerUnitInit();
  // Mode 0 tries ULTRASND first and BLASTER second.
  devices::ConfigureDevice(devices::DetectDevice(0));
  player::PlayerInit();
}

void LoadAndFreeOnDetectedCard() {
  InitPlayerOnDetectedCard();
  player::LoadModule("tunedata.mod");
  player::FreeSong();
  player::PlayerShutdown();
}

}  // namespace fuzz
