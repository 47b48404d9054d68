// modplay: plays MOD and S3M files through the intro's loaders, engine, drivers and
// emulated cards, live or into a sound file, one file after another.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "host/messages.h"
#include "modhost.h"
#include "options.h"
#include "pc/machine.h"
#include "pc/runtime.h"
#include "playback.h"
#include "songcheck.h"
#include "status.h"
#include "terminal.h"

namespace {

// A file that cannot be played: one line, and the playlist goes on.
void Fail(const std::string& file, const std::string& what) { host::Say(file + ": " + what); }

// An output file that cannot be written: 2 when it is refused before playing, 74 when it
// fails on the way (as the intro's host does).
constexpr int kExitBadOptions = 2;
constexpr int kExitWriteFailed = 74;
constexpr int kExitNotPlayed = 1;
int FailWriting(const std::string& why, int code) {
  host::Say(why);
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

enum class Outcome { Played, Failed, WriteFailed };

// Plays (or measures, for --info) one file of the playlist on a machine powered on for it.
Outcome PlayFile(const modplay::Options& options, const std::string& file, int number, modplay::ModHost& host) {
  const std::string problem = modplay::CheckModuleFile(file);
  if (!problem.empty()) {
    Fail(file, problem);
    return Outcome::Failed;
  }
  const std::filesystem::path path = std::filesystem::absolute(file);
  modplay::Job& job = modplay::job;
  job = modplay::Job{};
  job.dosName = path.filename().string();
  job.seconds = options.seconds;
  job.loops = options.loops;
  job.seekSeconds = options.seekSeconds;
  job.wantTimeline = !options.timeline.empty();
  job.infoOnly = options.info;
  job.rules = options.rules;
  job.displayName = file;

  pc::MachineConfig config;
  config.directory = path.parent_path().string();
  if (!options.info) {
    auto [name, value] = modplay::DeviceVariable(options.device);
    config.environment = {{name, value}};
    if (name == "BLASTER") config.blaster = pc::BlasterCardFromEnv(value);
    if (name == "ULTRASND") config.ultrasound = pc::UltraSoundCardFromEnv(value);
    job.device = modplay::DriverChoice(options.device);
  }
  host.BeginFile(path.filename().string(), number);
  pc::PowerOn(config, &host);
  const int code = pc::rt::RunProgram(modplay::PlaybackProgram);
  const bool played = code == 0 && job.loaded && !job.seekPastEnd;
  host.EndFile(job.endTime, !played);
  if (pc::rt::ErrorCode == pc::rt::kDiskReadError) return Fail(file, "damaged: the file ends early"), Outcome::Failed;
  if (pc::rt::ErrorCode == pc::rt::kHeapOverflow) return Fail(file, "too large for the machine's memory"), Outcome::Failed;
  if (code != 0) return Fail(file, "cannot be played (error " + std::to_string(code) + ")"), Outcome::Failed;
  if (!job.loaded) return Fail(file, LoadProblem(job.loadStatus)), Outcome::Failed;
  if (job.seekPastEnd) {
    Fail(file, "the song ends before --seek " + modplay::ClockText(options.seekSeconds) + " (its first pass lasts " +
                   modplay::ClockText(job.firstPass.seconds) + ")");
    return Outcome::Failed;
  }
  if (!host.Error().empty()) return Outcome::WriteFailed;
  if (options.info) std::fputs(job.infoText.c_str(), stdout);
  return Outcome::Played;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 0) host::SetProgramName(argv[0]);
  modplay::Options options;
  std::string error;
  if (!modplay::ParseOptions(std::vector<std::string>(argv + 1, argv + argc), options, error)) {
    host::Say(error + " (see --help)");
    return kExitBadOptions;
  }
  if (options.help) {
    std::fputs(modplay::UsageText().c_str(), stdout);
    return 0;
  }
  if (options.version) {
    std::fputs(modplay::VersionText().c_str(), stdout);
    return 0;
  }
  std::vector<std::string> playlist = options.files;
  if (options.shuffle) std::shuffle(playlist.begin(), playlist.end(), std::mt19937(std::random_device{}()));

  modplay::HostSettings settings;
  settings.outputPath = options.output;
  settings.deviceName = modplay::DeviceName(options.device);
  settings.gainDb = options.gainDb;
  settings.sampleRate = options.sampleRate;
  settings.channels = options.channels;
  settings.fileCount = static_cast<int>(playlist.size());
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
    if (options.output.empty()) {
      host::Say(error + ": give --wav FILE to render into a file instead");
      return kExitNotPlayed;
    }
    return FailWriting(error, kExitBadOptions);
  }

  modplay::CatchStopSignals();
  int failures = 0;
  bool writeFailed = false;
  for (std::size_t i = 0; i < playlist.size();) {
    if (options.info && i > 0) std::fputs("\n", stdout);
    const Outcome outcome = PlayFile(options, playlist[i], static_cast<int>(i) + 1, host);
    if (outcome == Outcome::Failed) ++failures;
    if (outcome == Outcome::WriteFailed) {
      writeFailed = true;
      break;
    }
    if (modplay::StopSignal() != 0) break;
    const modplay::Requests& asked = modplay::job.requests;
    if (asked.quit && asked.fileStep == 0) break;  // q or Esc
    if (asked.quit && asked.fileStep < 0) {
      if (i > 0) --i;  // p: the previous file (the first plays again)
    } else {
      ++i;
    }
  }
  if (!host.Finish(error) || writeFailed) {
    return FailWriting(error.empty() ? host.Error() : error, kExitWriteFailed);
  }
  if (!options.timeline.empty() && !WriteTimeline(timeline, options.timeline, host, error)) {
    return FailWriting(error, kExitWriteFailed);
  }
  // Stopped by a signal: the files are complete, the exit code says why it ended early.
  if (modplay::StopSignal() != 0) return 128 + modplay::StopSignal();
  return failures > 0 ? kExitNotPlayed : 0;
}
