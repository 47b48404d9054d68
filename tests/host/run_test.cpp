// Whole runs of small programs through the host: recording, keys, trace, time limit.
#include "host/run.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "fixtures.h"
#include "host/recorder.h"
#include "host/wav.h"
#include "pc/time.h"

namespace host {
namespace {

HostOptions Headless(const hosttest::ScratchDir& dir, const std::string& keys = "space@1500") {
  HostOptions o;
  o.headless = true;
  std::string error;
  EXPECT_TRUE(ParseKeyScript(keys, o.keys, error)) << error;
  o.traceFile = dir / "trace.txt";
  o.recordDir = dir / "rec";
  return o;
}

std::set<std::string> Files(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

TEST(HeadlessRun, RecordsTheToneWithItsPitchLengthAndLevel) {
  hosttest::ScratchDir dir;
  HostOptions o = Headless(dir);
  o.frameStep = 7;
  ASSERT_EQ(RunHost(o, pc::MachineConfig{}, hosttest::ToneProgram), 0);

  hosttest::Wav wav;
  ASSERT_TRUE(hosttest::ReadWav(dir / "rec/audio.wav", wav));
  EXPECT_EQ(wav.rate, kRecordRate);
  EXPECT_EQ(wav.channels, 1);  // only mono was played
  // The run ends when the key at 1.5 s has been read: the sound lasts as long.
  EXPECT_NEAR(static_cast<double>(wav.samples.size()) / wav.rate, 1.5, 0.01);

  const std::size_t start = hosttest::kToneStartMs * kRecordRate / 1000;
  const std::size_t end = start + hosttest::kToneBlocks * kRecordRate / 10;
  for (std::size_t i = 0; i < start; ++i) ASSERT_EQ(wav.samples[i], 0) << "sound before the tone at " << i;
  EXPECT_NE(wav.samples[start + 2], 0);
  for (std::size_t i = end + 2; i < wav.samples.size(); ++i) ASSERT_EQ(wav.samples[i], 0) << "sound after the tone at " << i;
  EXPECT_NEAR(hosttest::ZeroCrossingHz(wav.samples, 1, 0, start, end, wav.rate), hosttest::kToneHz, 1.0);
  EXPECT_NEAR(hosttest::Rms(wav.samples, 1, 0, start, end), hosttest::kToneAmplitude / std::sqrt(2.0), 120.0);  // within 1%: linear interpolation loses a little

  // Every 7th presented frame, from the first; the picture with the DAC applied, mode 13h
  // doubled to the 640x400 that every frame of a recording has.
  std::set<std::string> files = Files(dir / "rec");
  EXPECT_TRUE(files.count(FrameFileName(0)));
  EXPECT_TRUE(files.count(FrameFileName(7)));
  EXPECT_FALSE(files.count(FrameFileName(1)));
  std::vector<std::uint32_t> pixels;
  int w = 0, h = 0;
  ASSERT_TRUE(hosttest::ReadPng(dir / ("rec/" + FrameFileName(14)), pixels, w, h));
  ASSERT_EQ(w, 640);
  ASSERT_EQ(h, 400);
  for (int dy = 0; dy < 2; ++dy) {
    for (int dx = 0; dx < 2; ++dx) {
      EXPECT_EQ(pixels[(20 + dy) * 640 + 20 + dx], 0xFF0000u);
      EXPECT_EQ(pixels[(20 + dy) * 640 + 600 + dx], 0x00FF00u);
      EXPECT_EQ(pixels[(200 + dy) * 640 + 10 + dx], 0x285179u);  // (10, 20, 30) in 6 bits
    }
  }

  std::string trace = hosttest::ReadFile(dir / "trace.txt");
  EXPECT_NE(trace.find("\n1500 key 57\n"), std::string::npos) << trace;
  EXPECT_EQ(trace.substr(trace.rfind('\n', trace.size() - 2) + 1), "1500 exit 0\n");
}

TEST(HeadlessRun, SameInputsGiveTheSameTraceFramesAndSound) {
  hosttest::ScratchDir a, b;
  ASSERT_EQ(RunHost(Headless(a, "a@300,space@900-950"), pc::MachineConfig{}, hosttest::ToneProgram), 0);
  ASSERT_EQ(RunHost(Headless(b, "a@300,space@900-950"), pc::MachineConfig{}, hosttest::ToneProgram), 0);
  EXPECT_EQ(hosttest::ReadFile(a / "trace.txt"), hosttest::ReadFile(b / "trace.txt"));
  std::set<std::string> files = Files(a / "rec");
  files.erase("video.mp4");  // the encoder's own output need not be byte-stable
  for (const std::string& f : files) {
    EXPECT_EQ(hosttest::ReadFile(a / ("rec/" + f)), hosttest::ReadFile(b / ("rec/" + f))) << f;
  }
  // The key wait after the tone takes the first key of the buffer.
  EXPECT_NE(hosttest::ReadFile(a / "trace.txt").find(" key 30\n"), std::string::npos);
}

TEST(HeadlessRun, TimeLimitPowersOffWith124) {
  hosttest::ScratchDir dir;
  HostOptions o;
  o.headless = true;
  o.maxSeconds = 1;
  o.traceFile = dir / "trace.txt";
  EXPECT_EQ(RunHost(o, pc::MachineConfig{}, hosttest::EndlessProgram), kExitTimeLimit);
  std::string trace = hosttest::ReadFile(dir / "trace.txt");
  EXPECT_NE(trace.find("1000 power off 124\n1000 exit 124\n"), std::string::npos) << trace;
}

int stopSignal = SIGINT;

void SignalledProgram() {
  hosttest::WaitRetrace();
  std::raise(stopSignal);  // as Ctrl+C in the terminal, or kill
  while (true) pc::Idle();
}

TEST(HeadlessRun, StopSignalsEndTheRunWithACompleteRecording) {
  for (const auto& [signal, code] : {std::pair{SIGINT, kExitInterrupted}, std::pair{SIGTERM, kExitTerminated},
                                     std::pair{SIGHUP, kExitHungUp}}) {
    SCOPED_TRACE(signal);
    hosttest::ScratchDir dir;
    HostOptions o = Headless(dir);
    o.keys.clear();
    stopSignal = signal;
    EXPECT_EQ(RunHost(o, pc::MachineConfig{}, SignalledProgram), code);
    EXPECT_NE(hosttest::ReadFile(dir / "trace.txt").find(" power off " + std::to_string(code) + "\n"),
              std::string::npos);
    hosttest::Wav wav;
    EXPECT_TRUE(hosttest::ReadWav(dir / "rec/audio.wav", wav));
    // The handler is the caller's again.
    EXPECT_EQ(std::signal(signal, SIG_DFL), SIG_DFL);
  }
}

// Runs the tone program with a trace and a recording of every 7th frame, the output
// `full` (if any) being a link to /dev/full; returns the exit code and what was said.
int RunIntoFullOutput(const hosttest::ScratchDir& dir, const std::string& full, std::string& said) {
  HostOptions o = Headless(dir);
  o.frameStep = 7;
  std::filesystem::create_directories(dir / "rec");
  if (!full.empty()) std::filesystem::create_symlink("/dev/full", dir / full);
  testing::internal::CaptureStderr();
  const int code = RunHost(o, pc::MachineConfig{}, hosttest::ToneProgram);
  said = testing::internal::GetCapturedStderr();
  return code;
}

TEST(HeadlessRun, AnOutputThatFailsEndsTheRunWithOneLineAndCode74) {
  for (const std::string& full : std::vector<std::string>{"trace.txt", "rec/audio.wav", "rec/" + FrameFileName(7)}) {
    SCOPED_TRACE(full);
    hosttest::ScratchDir dir;
    std::string said;
    EXPECT_EQ(RunIntoFullOutput(dir, full, said), kExitWriteFailed);
    const std::size_t at = said.find("intro: cannot write");
    ASSERT_NE(at, std::string::npos) << said;
    const std::string failure = said.substr(at);
    EXPECT_EQ(std::count(failure.begin(), failure.end(), '\n'), 1) << said;
    EXPECT_NE(failure.find(full), std::string::npos) << said;
    EXPECT_NE(failure.find("No space left on device"), std::string::npos) << said;
  }
  // A frame that cannot be written ends the recording there: no partial PNG, no frame after.
  hosttest::ScratchDir dir;
  std::string said;
  ASSERT_EQ(RunIntoFullOutput(dir, "rec/" + FrameFileName(7), said), kExitWriteFailed);
  const std::set<std::string> files = Files(dir / "rec");
  EXPECT_TRUE(files.count(FrameFileName(0)));
  EXPECT_FALSE(files.count(FrameFileName(7)));
  EXPECT_FALSE(files.count(FrameFileName(14)));
  EXPECT_NE(hosttest::ReadFile(dir / "trace.txt").find(" power off 74\n"), std::string::npos);
  hosttest::Wav wav;
  EXPECT_TRUE(hosttest::ReadWav(dir / "rec/audio.wav", wav));
}

TEST(HeadlessRun, AFullDiskLeavesTheWavValidForTheSoundItHolds) {
  // The child process may write files of 200 KB at most, as if the disk filled up.
  hosttest::ScratchDir dir;
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    rlimit limit{200 * 1024, 200 * 1024};
    setrlimit(RLIMIT_FSIZE, &limit);
    HostOptions o = Headless(dir);
    o.frameStep = 1000;
    std::_Exit(RunHost(o, pc::MachineConfig{}, hosttest::ToneProgram));
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), kExitWriteFailed);
  hosttest::Wav wav;
  ASSERT_TRUE(hosttest::ReadWav(dir / "rec/audio.wav", wav));  // its sizes match the file
  EXPECT_EQ(wav.rate, kRecordRate);
  EXPECT_GT(wav.samples.size(), 0u);
  EXPECT_LE(wav.samples.size() * 2 + kWavHeaderBytes, 200u * 1024);
}

// An ffmpeg that encodes the frames but fails to mux the sound in, after writing part of
// the file: the recording says why in one line and leaves no video.mp4; the rest stands.
TEST(HeadlessRun, AFailedMuxLeavesNoVideoAndSaysWhy) {
  hosttest::ScratchDir dir;
  std::filesystem::create_directories(dir / "bin");
  const std::string ffmpeg = dir / "bin/ffmpeg";
  {
    std::ofstream script(ffmpeg);
    script << "#!/bin/sh\n"
              "case \" $* \" in *\" -itsoffset \"*)\n"
              "  for last; do :; done; echo partial > \"$last\"; echo 'Invalid data found' >&2; exit 1;;\n"
              "esac\n"
              "cat > /dev/null\n";
  }
  std::filesystem::permissions(ffmpeg, std::filesystem::perms::owner_all);
  const std::string path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
  setenv("PATH", (dir / "bin:" + path).c_str(), 1);
  HostOptions o = Headless(dir);
  o.frameStep = 7;
  testing::internal::CaptureStderr();
  const int code = RunHost(o, pc::MachineConfig{}, hosttest::ToneProgram);
  const std::string said = testing::internal::GetCapturedStderr();
  setenv("PATH", path.c_str(), 1);
  EXPECT_EQ(code, 0);
  const std::size_t at = said.find("no video.mp4: ffmpeg could not mux the sound into " + (dir / "rec/video.mp4") +
                                   ": Invalid data found (see ");
  ASSERT_NE(at, std::string::npos) << said;
  EXPECT_EQ(std::count(said.begin() + static_cast<std::ptrdiff_t>(at), said.end(), '\n'), 1) << said;
  EXPECT_FALSE(std::filesystem::exists(dir / "rec/video.mp4"));
  hosttest::Wav wav;
  EXPECT_TRUE(hosttest::ReadWav(dir / "rec/audio.wav", wav));
}

TEST(HeadlessRun, UnusableTraceOrRecordingIsABadSetUp) {
  hosttest::ScratchDir dir;
  HostOptions o;
  o.headless = true;
  o.traceFile = dir / "no/such/dir/trace.txt";
  EXPECT_EQ(RunHost(o, pc::MachineConfig{}, hosttest::EndlessProgram), kExitBadOptions);
  o.traceFile.clear();
  std::string file = dir / "plain";
  std::FILE* f = std::fopen(file.c_str(), "w");
  std::fclose(f);
  o.recordDir = file;  // a file, not a directory
  EXPECT_EQ(RunHost(o, pc::MachineConfig{}, hosttest::EndlessProgram), kExitBadOptions);
}

}  // namespace
}  // namespace host
