// Songs played from the XMS pattern store: the same voice requests, tick by tick, as from
// the heap store, and a 32-channel song that the heap could not hold.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "memory/xmsstore.h"
#include "pc/machine.h"
#include "pc/runtime.h"
#include "player/engine/control.h"
#include "player/engine/sequencer.h"
#include "player/engine/state.h"
#include "player/load/module.h"
#include "player/song.h"

namespace {

// What a run leaves behind, read by the test after the program ended.
struct Run {
  bool useXms = false;
  std::string file;
  int ticks = 0;
  std::vector<std::uint8_t> requests;  // the VoiceState records after every tick
  bool loaded = false;
  std::uint16_t install = 0;
};
Run run;

void PlayTicks() {
  player::PlayerUnitInit();
  if (run.useXms) run.install = memory::InstallXmsStore();
  player::PlayerInit();
  player::LoadModule(run.file);
  run.loaded = player::song.loaded != 0;
  if (!run.loaded) return;
  player::PlayerStart();
  for (int t = 0; t < run.ticks; ++t) {
    player::SequencerTick();
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(hooks::voiceStates);
    run.requests.insert(run.requests.end(), bytes, bytes + sizeof hooks::voiceStates);
    for (hooks::VoiceState& v : hooks::voiceStates) v.flags = 0;  // as a driver takes them
  }
  player::PlayerStop();
  player::FreeSong();
  memory::ReleaseXmsStore();
  player::PlayerShutdown();
}

int PlayOnMachine(bool useXms, const std::string& file, int ticks, std::uint32_t heapBytes = pc::kDefaultHeapBytes) {
  run = Run{};
  run.useXms = useXms;
  run.file = file;
  run.ticks = ticks;
  pc::MachineConfig config;
  config.directory = std::string(ZQ_CORPUS_DIR) + "/s3m";
  config.heapBytes = heapBytes;
  pc::PowerOn(config, nullptr);
  memory::xmsInstalled = 0;
  return pc::rt::RunProgram(PlayTicks);
}

TEST(XmsPlayback, SameVoiceRequestsAsTheHeapStore) {
  for (const char* file : {"gd-giirm.s3m", "icefront.s3m"}) {
    ASSERT_EQ(PlayOnMachine(false, file, 3000), 0) << file;
    ASSERT_TRUE(run.loaded);
    std::vector<std::uint8_t> fromHeap = run.requests;
    ASSERT_EQ(PlayOnMachine(true, file, 3000), 0) << file;
    ASSERT_EQ(run.install, 0);
    ASSERT_TRUE(run.loaded);
    EXPECT_TRUE(run.requests == fromHeap) << file;
  }
}

TEST(XmsPlayback, ThirtyTwoChannelSongTooBigForTheHeapPlaysFromXms) {
  // gd-giirm.s3m has ten 32-channel patterns, 102,400 bytes: more than a 96 KB heap holds
  // next to the loader's buffers.
  constexpr std::uint32_t kSmallHeap = 96 * 1024;
  EXPECT_EQ(PlayOnMachine(false, "gd-giirm.s3m", 10, kSmallHeap), 203);
  ASSERT_EQ(PlayOnMachine(true, "gd-giirm.s3m", 500, kSmallHeap), 0);
  EXPECT_EQ(run.install, 0);
  EXPECT_TRUE(run.loaded);
  // Notes were struck: some tick requested a start.
  bool started = false;
  for (std::size_t at = 0; at < run.requests.size(); at += sizeof(hooks::VoiceState)) {
    hooks::VoiceState v;
    std::memcpy(&v, run.requests.data() + at, sizeof v);
    started = started || (v.flags & hooks::VF_START) != 0;
  }
  EXPECT_TRUE(started);
}

}  // namespace
