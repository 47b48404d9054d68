// playsong SONG OUT.WAV: plays a module's first pass through the player's API on an emulated Sound Blaster 16, into a WAV.
#include <cstdio>
#include <filesystem>

#include "host/audiotimeline.h"
#include "host/wav.h"
#include "music/music.h"
#include "pc/machine.h"
#include "pc/runtime.h"

struct WavHost final : pc::Host {
  host::WavWriter wav;
  host::AudioTimeline timeline{44'100, [this](const std::int16_t* frames, std::size_t n) { wav.Write(frames, n); }};
  void OnAudio(const pc::AudioBlock& block) override { timeline.Add(block); }
};
static std::filesystem::path song;

int main(int argc, char** argv) {
  if (argc != 3) return std::fputs("usage: playsong SONG OUT.WAV\n", stderr), 2;
  song = std::filesystem::absolute(argv[1]);
  WavHost out;
  std::string error;
  if (!out.wav.Open(argv[2], 44'100, 2, error)) return std::fprintf(stderr, "%s\n", error.c_str()), 2;
  pc::MachineConfig config;
  config.directory = song.parent_path();
  config.blaster = pc::BlasterCardFromEnv("A220 I7 D1 H5 T6");
  pc::PowerOn(config, &out);
  const int code = pc::rt::RunProgram([] {  // the program on the machine
    music::Setup setup;
    setup.device = devices::DeviceChoice{devices::DevSb16, 0x220, 7, 5};  // the card, as its driver is told it
    if (!music::Open(song.filename().string(), setup)) pc::rt::Halt(1);
    const auto length = static_cast<pc::Nanos>(music::MeasureFirstPass().seconds * pc::kSecond);
    music::Start();
    while (music::PlayFrame().played < length) continue;
    music::End();
  });
  out.timeline.Finish(pc::Now());
  return out.wav.Close() && code == 0 ? 0 : 1;
}
