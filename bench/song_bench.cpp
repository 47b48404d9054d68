// The player's hot paths on corpus songs: the software mixer filling one half of the DMA
// buffer while a song plays (voices on different samples, so the EMS pages change between
// voices), and the sequencer processing a busy row.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "devices/config.h"
#include "devices/detect.h"
#include "devices/mixer.h"
#include "hooks/ticks.h"
#include "hooks/voices.h"
#include "pc/cpu.h"
#include "player/engine/control.h"
#include "player/engine/sequencer.h"
#include "player/engine/state.h"
#include "player/load/module.h"
#include "player/song.h"
#include "program.h"

namespace {

const std::string kCorpus = ZQ_CORPUS_DIR;

// Corpus songs by the number of channels they play.
std::string SongWithChannels(int channels) {
  switch (channels) {
    case 4: return kCorpus + "/mod/dreamfish-sanxion.mod";
    case 8: return kCorpus + "/s3m/icefront.s3m";
    default: return kCorpus + "/s3m/gd-giirm.s3m";
  }
}

// The player's start-up as a program does it: detection of the machine's card (none is
// fine), the player, the song loaded from the drive and started. False when the song does
// not load with `channels` channels or does not start.
bool StartSong(const std::string& path, int channels) {
  const std::string name = path.substr(path.rfind('/') + 1);
  player::PlayerUnitInit();
  devices::ConfigureDevice(devices::DetectDevice(0));
  player::PlayerInit();
  player::LoadModule(name);
  if (player::song.loaded == 0 || player::song.channelCount != channels) return false;
  player::PlayerStart();
  return player::playerState.playing != 0;
}

std::string DirectoryOf(const std::string& path) { return path.substr(0, path.rfind('/')); }

// One half of 1024 samples from a song playing on a Sound Blaster 16, its ticks included.
// The song runs on from fill to fill, so the voices start, stop and change samples as the
// music has them.
void BM_FillHalfSong(benchmark::State& state) {
  const int channels = static_cast<int>(state.range(0));
  const std::string path = SongWithChannels(channels);
  bool started = false;
  bench::RunAsProgram(bench::MachineWith(DirectoryOf(path), "A220 I7 D1 H5 T6"), nullptr, [&] {
    started = StartSong(path, channels);
    if (!started) return;
    // The card's interrupt would fill halves too: only the loop below runs the mixer.
    pc::Cli();
    for (auto _ : state) {
      devices::FillHalf();
      benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * devices::kHalfSamples);
    pc::Sti();  // the card's stop waits on the BIOS clock
    player::PlayerStop();
    player::PlayerShutdown();
  });
  if (!started) state.SkipWithError(("cannot play " + path).c_str());
}
BENCHMARK(BM_FillHalfSong)->Arg(4)->Arg(8)->Arg(32);

struct EngineSnapshot {
  player::PlayerState playerState;
  player::ChannelState channels[hooks::kVoiceCount];
  hooks::VoiceState voices[hooks::kVoiceCount];
  hooks::TickPacing pacing;

  void Take() {
    playerState = player::playerState;
    std::memcpy(channels, player::channelStates, sizeof channels);
    std::memcpy(voices, hooks::voiceStates, sizeof voices);
    pacing = hooks::pacing;
  }
  void Restore() const {
    player::playerState = playerState;
    std::memcpy(player::channelStates, channels, sizeof channels);
    std::memcpy(hooks::voiceStates, voices, sizeof voices);
    hooks::pacing = pacing;
  }
};

bool lastTickHadRow = false;
void NoteRow(bool rowProcessed) { lastTickHadRow = rowProcessed; }

// The tick that processes the busiest row among the song's first 20000 ticks (most notes
// started), on the 32-channel S3M without a sound device. Each iteration restores the
// engine's records (about 4 KB) and runs that tick again.
void BM_SequencerTickBusyRow(benchmark::State& state) {
  const std::string path = SongWithChannels(32);
  bool started = false;
  int notes = 0;
  bench::RunAsProgram(bench::MachineWith(DirectoryOf(path), ""), nullptr, [&] {
    started = StartSong(path, 32);
    if (!started) return;
    EngineSnapshot before, busiest;
    player::tickObserver = NoteRow;
    for (int t = 0; t < 20000; ++t) {
      before.Take();
      player::SequencerTick();
      if (!lastTickHadRow) continue;
      const int n = static_cast<int>(std::count_if(std::begin(hooks::voiceStates), std::end(hooks::voiceStates),
                                                   [](const hooks::VoiceState& v) { return (v.flags & hooks::VF_START) != 0; }));
      if (n > notes) {
        notes = n;
        busiest = before;
      }
      for (auto& v : hooks::voiceStates) v.flags = 0;  // taken by the (absent) driver
    }
    player::tickObserver = nullptr;
    for (auto _ : state) {
      busiest.Restore();
      player::SequencerTick();
      benchmark::ClobberMemory();
    }
    player::PlayerStop();
    player::PlayerShutdown();
  });
  if (!started) state.SkipWithError(("cannot play " + path).c_str());
  state.counters["notes"] = notes;
}
BENCHMARK(BM_SequencerTickBusyRow);

}  // namespace
