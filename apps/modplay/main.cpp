// modplay: plays any MOD or S3M file through the intro's loaders, engine, drivers and
// emulated cards, live or into a WAV file.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "modhost.h"
#include "options.h"
#include "pc/machine.h"
#include "pc/runtime.h"
#include "playback.h"
#include "songcheck.h"

namespace {

int Fail(const std::string& file, const std::string& what) {
  std::fprintf(stderr, "modplay: %s: %s\n", file.c_str(), what.c_str());
  return 1;
}

std::string LoadProblem(int status) {
  switch (status) {
    case 1: return "has more than 32 channels";
    case 2: return "not a MOD or S3M module";
    case 3: return "its patterns do not fit in memory";
    default: return "cannot be loaded";
  }
}

// Each row when its first tick is heard; rows heard only after the sound's end are left out.
bool WriteTimeline(const std::string& path, const modplay::ModHost& host, std::string& error) {
  const modplay::Job& job = modplay::job;
  std::ofstream out(path);
  for (std::size_t i = 0; i < job.heardAt.size() && i < job.timeline.size(); ++i) {
    if (job.heardAt[i] >= job.endTime) break;
    const player::RowStart& row = job.timeline[i];
    out << static_cast<long long>(std::floor(host.WavSeconds(job.heardAt[i]) * 1000.0 + 0.5)) << ' '
        << int{row.order} << ' ' << int{row.row} << '\n';
  }
  out.close();
  if (!out) error = "cannot write " + path;
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  modplay::Options options;
  std::string error;
  if (!modplay::ParseOptions(std::vector<std::string>(argv + 1, argv + argc), options, error)) {
    std::fprintf(stderr, "modplay: %s (see --help)\n", error.c_str());
    return 2;
  }
  if (options.help) {
    std::fputs(modplay::UsageText().c_str(), stdout);
    return 0;
  }
  std::string problem = modplay::CheckModuleFile(options.file);
  if (!problem.empty()) return Fail(options.file, problem);

  std::filesystem::path path = std::filesystem::absolute(options.file);
  modplay::job = modplay::Job{};
  modplay::job.dosName = path.filename().string();
  modplay::job.seconds = options.seconds;
  modplay::job.loops = options.loops;
  modplay::job.wantTimeline = !options.timeline.empty();
  modplay::job.infoOnly = options.info;
  modplay::job.displayName = options.file;

  pc::MachineConfig config;
  config.directory = path.parent_path().string();
  if (!options.info) {
    auto [name, value] = modplay::DeviceVariable(options.device);
    config.environment = {{name, value}};
    if (name == "BLASTER") config.blaster = pc::BlasterCardFromEnv(value);
    if (name == "ULTRASND") config.ultrasound = pc::UltraSoundCardFromEnv(value);
  }

  modplay::HostSettings settings;
  settings.wavPath = options.wav;
  settings.fileName = path.filename().string();
  settings.deviceName = modplay::DeviceName(options.device);
  settings.gainDb = options.gainDb;
  modplay::ModHost host(settings);
  if (!options.info && !host.Open(error)) return Fail(options.file, error);

  pc::PowerOn(config, &host);
  int code = pc::rt::RunProgram(modplay::PlaybackProgram);
  if (pc::rt::ErrorCode == pc::rt::kDiskReadError) return Fail(options.file, "damaged: the file ends early");
  if (pc::rt::ErrorCode == pc::rt::kHeapOverflow) return Fail(options.file, "too large for the machine's memory");
  if (code != 0) return Fail(options.file, "cannot be played (error " + std::to_string(code) + ")");
  if (!modplay::job.loaded) return Fail(options.file, LoadProblem(modplay::job.loadStatus));

  if (options.info) {
    std::fputs(modplay::job.infoText.c_str(), stdout);
    return 0;
  }
  if (!host.Finish(modplay::job.endTime, error)) return Fail(options.file, error);
  if (!options.timeline.empty() && !WriteTimeline(options.timeline, host, error)) return Fail(options.file, error);
  return 0;
}
