// modplay: plays any MOD or S3M file through the intro's loaders, engine, drivers and
// emulated cards, live or into a WAV file.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/messages.h"
#include "modhost.h"
#include "options.h"
#include "pc/machine.h"
#include "pc/runtime.h"
#include "playback.h"
#include "songcheck.h"
#include "terminal.h"

namespace {

int Fail(const std::string& file, const std::string& what) {
  std::fprintf(stderr, "modplay: %s: %s\n", file.c_str(), what.c_str());
  return 1;
}

// An output file that cannot be written: 2 when it is refused before playing, 74 when it
// fails on the way (as the intro's host does).
constexpr int kExitBadOptions = 2;
constexpr int kExitWriteFailed = 74;
int FailWriting(const std::string& why, int code) {
  std::fprintf(stderr, "modplay: %s\n", why.c_str());
  return code;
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
bool WriteTimeline(std::ofstream& out, const std::string& path, const modplay::ModHost& host, std::string& error) {
  const modplay::Job& job = modplay::job;
  for (std::size_t i = 0; i < job.heardAt.size() && i < job.timeline.size(); ++i) {
    if (job.heardAt[i] >= job.endTime) break;
    const player::RowStart& row = job.timeline[i];
    out << static_cast<long long>(std::floor(host.WavSeconds(job.heardAt[i]) * 1000.0 + 0.5)) << ' '
        << int{row.order} << ' ' << int{row.row} << '\n';
  }
  errno = 0;
  out.close();
  if (!out) error = "cannot write " + path + ": " + std::strerror(errno != 0 ? errno : EIO);
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 0) host::SetProgramName(argv[0]);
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
  // The outputs are opened before anything plays, so that a bad path is refused at once.
  std::ofstream timeline;
  if (!options.timeline.empty()) {
    timeline.open(options.timeline);
    if (!timeline.is_open()) {
      return FailWriting("cannot write " + options.timeline + ": " + std::strerror(errno), kExitBadOptions);
    }
  }
  modplay::ModHost host(settings);
  if (!options.info && !host.Open(error)) {
    return options.wav.empty() ? Fail(options.file, error) : FailWriting(error, kExitBadOptions);
  }

  modplay::CatchStopSignals();
  pc::PowerOn(config, &host);
  int code = pc::rt::RunProgram(modplay::PlaybackProgram);
  host.EndStatus();
  if (pc::rt::ErrorCode == pc::rt::kDiskReadError) return Fail(options.file, "damaged: the file ends early");
  if (pc::rt::ErrorCode == pc::rt::kHeapOverflow) return Fail(options.file, "too large for the machine's memory");
  if (code != 0) return Fail(options.file, "cannot be played (error " + std::to_string(code) + ")");
  if (!modplay::job.loaded) return Fail(options.file, LoadProblem(modplay::job.loadStatus));

  if (options.info) {
    std::fputs(modplay::job.infoText.c_str(), stdout);
    return 0;
  }
  if (!host.Finish(modplay::job.endTime, error)) return FailWriting(error, kExitWriteFailed);
  if (!options.timeline.empty() && !WriteTimeline(timeline, options.timeline, host, error)) {
    return FailWriting(error, kExitWriteFailed);
  }
  // Stopped by a signal: the files are complete, the exit code says why it ended early.
  if (modplay::StopSignal() != 0) return 128 + modplay::StopSignal();
  return 0;
}
