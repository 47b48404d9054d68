// modplay: plays MOD, S3M, XM and IT files through the intro's loaders, engine, drivers and
// emulated cards, live or into a sound file, one file after another.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "host/exitcodes.h"
#include "host/messages.h"
#include "modhost.h"
#include "options.h"
#include "peakscan.h"
#include "pc/machine.h"
#include "pc/runtime.h"
#include "playback.h"
#include "songcheck.h"
#include "status.h"
#include "terminal.h"

namespace {

// A file that cannot be played: one line, and the playlist goes on.
void Fail(const std::string& file, const std::string& what) { host::Say(file + ": " + what); }

// The exit codes: the intro's for bad options and for an output refused before playing
// or failing on the way, and 1 when a file could not be played.
using host::kExitBadOptions;
using host::kExitWriteFailed;
constexpr int kExitNotPlayed = 1;
int FailWriting(const std::string& why, int code) {
  host::Say(why);
  return code;
}

std::string LoadProblem(int status) {
  switch (status) {
    case 1: return "has more than 32 channels";
    case 2: return "damaged: the loader cannot read its header";
    case 3: return "its patterns do not fit in memory";
    default: return "cannot be loaded";
  }
}

enum class Outcome { Played, Failed, WriteFailed, Stopped };

// Sets up the job for one run of the file: as asked, or (`scan`) the part of it whose
// loudest sample sets its gain: what is asked for, up to the end of one pass.
void SetUpJob(const modplay::Options& options, const std::string& file, const std::filesystem::path& path, bool scan,
              bool showsPosition = false) {
  modplay::Job& job = modplay::job;
  job = modplay::Job{};
  job.dosName = path.filename().string();
  job.seconds = options.seconds;
  job.loops = scan ? 1 : options.loops;
  job.stopAtPassEnd = scan;
  job.seekSeconds = options.seekSeconds;
  job.wantTimeline = !scan && !options.timeline.empty();
  job.infoOnly = options.info;
  job.measurePass = options.info || options.seconds <= 0 || options.seekSeconds > 0 || showsPosition;
  job.rules = options.rules;
  job.displayName = file;
  job.card = options.device;
  if (options.gainGiven) job.gainDb = options.gainDb;
  job.device = modplay::DriverChoice(options.device);
}

// Powers on a machine with the card for the file and runs the player program on it.
int RunOnMachine(const modplay::Options& options, const std::filesystem::path& path, pc::Host& host) {
  pc::MachineConfig config;
  config.directory = path.parent_path().string();
  // --info loads the song on the card it would play on, so that a file that cannot be
  // played fails it as it fails playing.
  auto [name, value] = modplay::DeviceVariable(options.device);
  config.environment = {{name, value}};
  if (name == "BLASTER") config.blaster = pc::BlasterCardFromEnv(value);
  if (name == "ULTRASND") config.ultrasound = pc::UltraSoundCardFromEnv(value);
  pc::PowerOn(config, &host);
  return pc::rt::RunProgram(modplay::PlaybackProgram);
}

// The gain after the card for the file: --gain, or the song's default, which a run of
// what is played (up to one pass) keeps below full scale. A file that cannot be played
// gets 0 here and fails in the run that follows.
double FileGainDb(const modplay::Options& options, const std::string& file, const std::filesystem::path& path) {
  if (options.gainGiven || options.info) return options.gainDb;
  SetUpJob(options, file, path, true);
  modplay::PeakScan scan(options.sampleRate);
  const int code = RunOnMachine(options, path, scan);
  const modplay::Job& job = modplay::job;
  if (code != 0 || !job.loaded || job.seekPastEnd) return 0;
  return std::min(modplay::LevelGainDb(job.level, options.device), modplay::HeadroomGainDb(scan.Finish(job.endTime)));
}

// Plays (or measures, for --info) one file of the playlist on a machine powered on for it.
Outcome PlayFile(const modplay::Options& options, const std::string& file, int number, modplay::ModHost& host) {
  const std::string problem = modplay::CheckModuleFile(file);
  if (!problem.empty()) {
    Fail(file, problem);
    return Outcome::Failed;
  }
  const std::filesystem::path path = std::filesystem::absolute(file);
  const double gainDb = FileGainDb(options, file, path);
  if (modplay::StopSignal() != 0) return Outcome::Stopped;
  SetUpJob(options, file, path, false, host.ShowsPosition());
  modplay::Job& job = modplay::job;
  host.BeginFile(path.filename().string(), number, gainDb);
  const int code = RunOnMachine(options, path, host);
  const bool played = code == 0 && job.loaded && !job.seekPastEnd;
  host.EndFile(job.endTime, !played);
  if (pc::rt::ErrorCode == pc::rt::kDiskReadError) return Fail(file, "damaged: the file ends early"), Outcome::Failed;
  if (pc::rt::ErrorCode == pc::rt::kHeapOverflow) return Fail(file, "too large for the machine's memory"), Outcome::Failed;
  if (code != 0) return Fail(file, "cannot be played (error " + std::to_string(code) + ")"), Outcome::Failed;
  if (!job.loaded) {
    return Fail(file, job.loadRefusal.empty() ? LoadProblem(job.loadStatus) : job.loadRefusal), Outcome::Failed;
  }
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
  settings.sampleRate = options.sampleRate;
  settings.channels = options.channels;
  settings.fileCount = static_cast<int>(playlist.size());
  settings.quiet = options.quiet;
  settings.force = options.force;
  settings.inputs = playlist;
  settings.timelinePath = options.timeline;
  // The outputs are opened before anything plays, so that a bad path is refused at once.
  modplay::ModHost host(settings);
  if (!host.OpenTimeline(error)) return FailWriting(error, kExitBadOptions);
  if (!options.info && !host.Open(error)) {
    if (options.output.empty()) {
      host::Say(error + ": give --wav FILE to render into a file instead");
      return kExitNotPlayed;
    }
    return FailWriting(error, kExitBadOptions);
  }

  modplay::CatchStopSignals();
  // A file-size limit fails the write (as a full disk does) instead of killing the run.
  std::signal(SIGXFSZ, SIG_IGN);
  int failures = 0, played = 0;
  bool writeFailed = false;
  for (std::size_t i = 0; i < playlist.size();) {
    if (options.info && i > 0) std::fputs("\n", stdout);
    const Outcome outcome = PlayFile(options, playlist[i], static_cast<int>(i) + 1, host);
    if (outcome == Outcome::Failed) ++failures;
    if (outcome == Outcome::Played) ++played;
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
  if (!host.Finish(error, played > 0) || writeFailed) {
    return FailWriting(error.empty() ? host.Error() : error, kExitWriteFailed);
  }
  if (!host.FinishTimeline(error)) return FailWriting(error, kExitWriteFailed);
  if (!host.DeviceLost().empty()) {
    host::Say(host.DeviceLost() + ": playing stops");
    return kExitNotPlayed;
  }
  // Stopped by a signal: the files are complete, the exit code says why it ended early.
  if (modplay::StopSignal() != 0) return 128 + modplay::StopSignal();
  return failures > 0 ? kExitNotPlayed : 0;
}
