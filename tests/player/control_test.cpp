#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "devices/config.h"
#include "devices/detect.h"
#include "devices/gusmemory.h"
#include "hooks/output.h"
#include "hooks/patternstore.h"
#include "hooks/ticks.h"
#include "hooks/voices.h"
#include "pc/bios.h"
#include "pc/cpu.h"
#include "pc/machine.h"
#include "pc/ports.h"
#include "pc/runtime.h"
#include "player/engine/control.h"
#include "player/engine/state.h"
#include "player/song.h"

namespace {

using player::channelStates;
using player::playerState;
using player::song;
using hooks::voiceStates;

std::vector<std::string> storeLog;
std::vector<std::string> exitLog;

void Log(char op, std::uint16_t pattern) {
  std::string entry(1, op);
  entry += std::to_string(pattern);
  storeLog.push_back(entry);
}
void LogAnnounce(std::uint16_t p) { Log('A', p); }
void LogBeginRow(std::uint16_t p) { Log('B', p); }
void MarkerHandler(pc::Regs&) {}
// An output path that mixes in software at 22222 Hz, and does nothing else.
std::uint16_t MixingAt22222() { return 22222; }
void PreviousExit() { exitLog.push_back("previous"); }

class BellHost : public pc::Host {
 public:
  int bells = 0;
  void OnBell() override { ++bells; }
};

class PlayerControlTest : public ::testing::Test {
 protected:
  void SetUp() override { PowerOn(pc::MachineConfig{}); }

  void PowerOn(const pc::MachineConfig& cfg) {
    playerState = {};
    hooks::pacing = {};
    hooks::lastVoice = 0;
    std::memset(channelStates, 0xAB, sizeof channelStates);
    std::memset(voiceStates, 0xAB, sizeof voiceStates);
    song = player::Song{};
    hooks::patternStore = {};
    hooks::patternStore.Announce = LogAnnounce;
    hooks::patternStore.BeginRow = LogBeginRow;
    player::ResetPlayerControl();
    player::RegisterTicks();
    devices::deviceConfig = {};
    hooks::outputPath = {};
    hooks::sampleCursor = 0;
    storeLog.clear();
    exitLog.clear();
    host.bells = 0;
    pc::PowerOn(cfg, &host);
  }

  // A loaded six-channel song with its own pans and the given tempo.
  void LoadSong(std::int16_t tempo) {
    song.activeChannels = 6;
    song.channelCount = 6;
    song.initialSpeed = 6;
    song.initialTempo = tempo;
    for (int c = 0; c < 32; ++c) song.channelPan[c] = static_cast<std::uint8_t>(15 - c % 16);
    song.OrderList[0] = player::kOrderSkip;
    song.loaded = 1;
  }

  BellHost host;
};

TEST_F(PlayerControlTest, ResetChannelSetsTheDefaults) {
  player::ResetChannel(5);
  const player::ChannelState& c = channelStates[5];
  EXPECT_EQ(c.period, 1712);
  EXPECT_EQ(c.targetPeriod, 1712);
  EXPECT_EQ(c.note, 64);
  EXPECT_EQ(c.baseNote, 64);
  EXPECT_EQ(c.instrument, 0);
  EXPECT_EQ(c.pan, 7);
  EXPECT_EQ(c.effect, 255);
  EXPECT_EQ(c.volume, 0);
  EXPECT_EQ(c.portaSpeed, 0);
  EXPECT_EQ(c.notePassDone, 0);
  const hooks::VoiceState& v = voiceStates[5];
  EXPECT_EQ(v.flags, 0);
  EXPECT_EQ(v.period, 1712u);
  EXPECT_EQ(v.volume, 0);
  EXPECT_EQ(v.offset, 0);
  EXPECT_EQ(v.gusVolume, 20000);
  EXPECT_EQ(v.gusTarget, 20000);
  EXPECT_EQ(v.instrument, 0);
  EXPECT_EQ(v.pan, 7);
  EXPECT_EQ(v.audible, 1);
  EXPECT_EQ(channelStates[4].period, 0xABAB) << "other channels untouched";
  player::ResetChannel(32);  // out of range: ignored
  player::ResetChannel(-1);
}

TEST_F(PlayerControlTest, InitClearsTheSongAndPreparesThePlayer) {
  std::memset(song.OrderList, 7, sizeof song.OrderList);
  song.instruments[3].c2Speed = 9000;
  song.initialTempo = 99;
  song.loaded = 1;
  playerState.order = 9;
  playerState.playing = 1;
  player::PlayerInit();
  for (int i = 0; i < 256; ++i) ASSERT_EQ(song.OrderList[i], 0) << i;
  EXPECT_EQ(song.instruments[3].c2Speed, 0);
  EXPECT_EQ(song.initialTempo, 0);
  EXPECT_EQ(song.channelCount, 4);
  EXPECT_EQ(song.activeChannels, 4);
  EXPECT_EQ(song.loaded, 0);
  EXPECT_EQ(hooks::lastVoice, 0);
  EXPECT_EQ(playerState.order, 0);
  EXPECT_EQ(playerState.playing, 0);
  EXPECT_EQ(playerState.globalVolume, 64);
  EXPECT_EQ(hooks::sampleCursor, 16u);
  for (int c = 0; c < 32; ++c) ASSERT_EQ(channelStates[c].effect, 255) << c;
  EXPECT_EQ(pc::rt::ExitProc, &player::PlayerExitHandler);
}

// The device's interrupt line picks the vector and is unmasked, through the cascade for
// the slave's lines; the handler the vector held is kept.
TEST_F(PlayerControlTest, InterruptLineToVectorAndMasks) {
  struct Case {
    std::uint16_t irq;
    std::uint8_t vector;
    std::uint8_t master, slave;  // masks afterwards, from all masked
  };
  for (const Case c : {Case{0, 0x08, 0xFE, 0xFF}, Case{5, 0x0D, 0xDF, 0xFF}, Case{7, 0x0F, 0x7F, 0xFF},
                       Case{10, 0x72, 0xFB, 0xFB}, Case{11, 0x73, 0xFB, 0xF7}, Case{15, 0x77, 0xFB, 0x7F}}) {
    PowerOn(pc::MachineConfig{});
    hooks::outputPath.irq = c.irq;  // no device: only the line is prepared
    pc::Out8(0x21, 0xFF);
    pc::Out8(0xA1, 0xFF);
    pc::SetVector(c.vector, MarkerHandler);
    player::PlayerInit();
    EXPECT_EQ(player::deviceVector, c.vector) << c.irq;
    EXPECT_EQ(pc::In8(0x21), c.master) << c.irq;
    EXPECT_EQ(pc::In8(0xA1), c.slave) << c.irq;
    EXPECT_EQ(player::savedVector, &MarkerHandler) << c.irq;
  }
}

TEST_F(PlayerControlTest, StartWithoutASongDoesNothing) {
  player::PlayerInit();
  player::PlayerStart();
  EXPECT_EQ(playerState.playing, 0);
  EXPECT_EQ(playerState.order, 0);
  EXPECT_EQ(playerState.row, 0);
  EXPECT_TRUE(storeLog.empty());
}

TEST_F(PlayerControlTest, StartPreparesEveryChannelAndPlaysLast) {
  player::PlayerInit();
  LoadSong(125);
  std::memset(channelStates, 0xAB, sizeof channelStates);
  playerState.row = 12;
  playerState.loopActive = 1;
  playerState.globalVolume = 3;
  player::PlayerStart();
  EXPECT_EQ(playerState.playing, 1);
  EXPECT_EQ(playerState.speed, 6);
  EXPECT_EQ(playerState.tempo, 125);
  EXPECT_EQ(playerState.row, 0);
  EXPECT_EQ(playerState.loopActive, 0);
  EXPECT_EQ(playerState.globalVolume, 64);
  EXPECT_EQ(hooks::lastVoice, 5);
  for (int c = 0; c < 32; ++c) {
    EXPECT_EQ(channelStates[c].period, 1712) << c;
    EXPECT_EQ(channelStates[c].note, 64) << c;
    EXPECT_EQ(channelStates[c].effect, 255) << c;
    const std::uint8_t pan = c < 6 ? song.channelPan[c] : 7;
    EXPECT_EQ(channelStates[c].pan, pan) << c;
    EXPECT_EQ(voiceStates[c].pan, pan) << c;
  }
  EXPECT_EQ(storeLog, (std::vector<std::string>{"A254", "B254"})) << "entry 0 passed as it is";
}

TEST_F(PlayerControlTest, StartTwiceChangesNothing) {
  player::PlayerInit();
  LoadSong(125);
  player::PlayerStart();
  playerState.order = 3;
  voiceStates[0].flags = hooks::VF_START;
  player::PlayerStart();
  EXPECT_EQ(playerState.order, 3);
  EXPECT_EQ(voiceStates[0].flags, hooks::VF_START);
  EXPECT_EQ(storeLog.size(), 2u);
}

// Tick pacing from the tempo: the UltraSound's budget and the mixer's samples per tick.
TEST_F(PlayerControlTest, TempoGivesTheTickPacing) {
  struct Case {
    std::int16_t tempo;
    std::int16_t playedTempo;
    std::uint16_t budget;
    std::uint16_t samplesPerTick;  // at 22222 Hz
  };
  for (const Case c : {Case{125, 125, 200, 444}, Case{150, 150, 166, 370}, Case{32, 32, 781, 1736},
                       Case{0, 125, 200, 444}}) {
    pc::MachineConfig cfg;
    cfg.environment = {{"ULTRASND", "240,3,3,0,5"}};
    cfg.ultrasound = pc::UltraSoundCardFromEnv("240,3,3,0,5");
    PowerOn(cfg);
    devices::ConfigureDevice(devices::DetectDevice(0));
    player::PlayerInit();
    LoadSong(c.tempo);
    player::PlayerStart();
    EXPECT_EQ(playerState.tempo, c.playedTempo) << c.tempo;
    EXPECT_EQ(hooks::pacing.budgetRefill, c.budget) << c.tempo;
    EXPECT_EQ(hooks::pacing.tickBudget, c.budget) << c.tempo;
    player::PlayerShutdown();

    // The mixer's figure depends only on the output path.
    PowerOn(pc::MachineConfig{});
    player::PlayerInit();
    hooks::outputPath.MixRate = MixingAt22222;
    LoadSong(c.tempo);
    player::PlayerStart();
    EXPECT_EQ(hooks::pacing.samplesPerTick, c.samplesPerTick) << c.tempo;
  }
}

TEST_F(PlayerControlTest, StopCutsThePlayedVoices) {
  player::PlayerInit();
  hooks::outputPath.MixRate = MixingAt22222;
  LoadSong(150);
  player::PlayerStart();
  for (int c = 0; c < 6; ++c) {
    voiceStates[c].volume = 50;
    voiceStates[c].instrument = 3;
  }
  player::PlayerStop();
  EXPECT_EQ(playerState.playing, 0);
  EXPECT_EQ(hooks::lastVoice, -1);
  EXPECT_EQ(hooks::pacing.samplesPerTick, 444) << "back to tempo 125's figure";
  for (int c = 0; c < 6; ++c) {
    EXPECT_EQ(voiceStates[c].flags, hooks::VF_CUT | hooks::VF_VOLUME) << c;
    EXPECT_EQ(voiceStates[c].volume, 0) << c;
    EXPECT_EQ(voiceStates[c].instrument, 0) << c;
  }
  EXPECT_EQ(voiceStates[6].flags, 0) << "channels the song does not play are left alone";
}

TEST_F(PlayerControlTest, StopOnTheUltraSoundRestoresTheStoppedBudget) {
  pc::MachineConfig cfg;
  cfg.environment = {{"ULTRASND", "240,3,3,11,5"}};
  cfg.ultrasound = pc::UltraSoundCardFromEnv("240,3,3,11,5");
  PowerOn(cfg);
  devices::ConfigureDevice(devices::DetectDevice(0));
  player::PlayerInit();
  LoadSong(150);
  player::PlayerStart();
  EXPECT_EQ(hooks::pacing.budgetRefill, 166);
  player::PlayerStop();
  EXPECT_EQ(hooks::pacing.budgetRefill, 200);
  EXPECT_EQ(hooks::pacing.tickBudget, 200);
  EXPECT_TRUE(pc::InterruptsEnabled());
  player::PlayerShutdown();
}

TEST_F(PlayerControlTest, InitClearsTheCardsFirstBytesOnTheUltraSound) {
  pc::MachineConfig cfg;
  cfg.environment = {{"ULTRASND", "240,3,3,11,5"}};
  cfg.ultrasound = pc::UltraSoundCardFromEnv("240,3,3,11,5");
  PowerOn(cfg);
  devices::ConfigureDevice(devices::DetectDevice(0));
  for (std::uint32_t a = 0; a < 40; ++a) devices::DramPoke(a, 0x5A);
  player::PlayerInit();
  for (std::uint32_t a = 0; a < 32; ++a) EXPECT_EQ(devices::DramPeek(a), 0) << a;
  EXPECT_EQ(devices::DramPeek(32), 0x5A);
  player::PlayerShutdown();
}

TEST_F(PlayerControlTest, ShutdownRestoresVectorAndExitChain) {
  pc::rt::ExitProc = PreviousExit;
  hooks::outputPath.irq = 5;
  pc::SetVector(0x0D, MarkerHandler);
  player::PlayerInit();
  pc::SetVector(0x0D, nullptr);  // as a driver would install its own
  LoadSong(125);
  player::PlayerStart();
  player::PlayerShutdown();
  EXPECT_EQ(playerState.playing, 0);
  EXPECT_EQ(voiceStates[0].flags, hooks::VF_CUT | hooks::VF_VOLUME);
  EXPECT_EQ(pc::GetVector(0x0D), &MarkerHandler);
  EXPECT_EQ(pc::rt::ExitProc, &PreviousExit);
}

// A run-time error after PlayerInit: the exit handler silences the player, restores the
// vector, passes on to the previous exit procedure and rings thirty bells.
TEST_F(PlayerControlTest, ExitHandlerRunsWhenTheProgramDies) {
  struct Case {
    bool shutDown;
    int code;
    int bells;
  };
  for (const Case c : {Case{false, 100, 30}, Case{true, 0, 0}}) {
    PowerOn(pc::MachineConfig{});
    static bool shutDown;
    shutDown = c.shutDown;
    const int code = pc::rt::RunProgram([] {
      pc::rt::ExitProc = PreviousExit;
      hooks::outputPath.irq = 7;
      pc::SetVector(0x0F, MarkerHandler);
      player::PlayerInit();
      pc::SetVector(0x0F, nullptr);
      song.activeChannels = 4;
      song.initialTempo = 125;
      song.loaded = 1;
      player::PlayerStart();
      if (shutDown) {
        player::PlayerShutdown();
        pc::rt::Halt(0);
      }
      pc::rt::RunError(pc::rt::kDiskReadError);
    });
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(host.bells, c.bells);
    EXPECT_EQ(exitLog, std::vector<std::string>{"previous"}) << "the chain goes on";
    EXPECT_EQ(pc::GetVector(0x0F), &MarkerHandler);
    EXPECT_EQ(playerState.playing, 0);
    EXPECT_EQ(hooks::lastVoice, -1);
    EXPECT_EQ(voiceStates[3].flags, hooks::VF_CUT | hooks::VF_VOLUME);
  }
}

}  // namespace
