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
#include "player/engine/sequencer.h"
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

// A row of effects that remember their parameters and positions (vibrato, portamento,
// slides, arpeggio, waveform) and then use the memories with a parameter of 0.
player::PatternCell memoryCells[64 * 4];
std::uint8_t* FetchMemorySong(std::uint16_t pattern) {
  return pattern == 0 ? reinterpret_cast<std::uint8_t*>(memoryCells) : nullptr;
}
void WriteMemorySong() {
  constexpr player::PatternCell kEmpty{player::kNoNote, 0, player::kNoVolume, player::kNoEffect, 0};
  for (player::PatternCell& cell : memoryCells) cell = kEmpty;
  auto at = [](int row, int channel) -> player::PatternCell& { return memoryCells[row * 4 + channel]; };
  at(0, 0) = {0x50, 1, player::kNoVolume, 4, 0x38};   // C-5, vibrato
  at(0, 1) = {0x49, 1, 20, 1, 0x08};                  // A-4 at volume 20, portamento up
  at(0, 2) = {0x40, 0, player::kNoVolume, 10, 0x20};  // C-4 without instrument, volume slide up
  at(0, 3) = {0x44, 1, player::kNoVolume, 0, 0x37};   // E-4, arpeggio
  at(1, 0) = {player::kNoNote, 0, player::kNoVolume, 14, 0x41};  // ramp waveform
  at(2, 0) = {player::kNoNote, 0, player::kNoVolume, 4, 0x00};   // vibrato from memory
  at(2, 1) = {player::kNoNote, 0, player::kNoVolume, 1, 0x00};   // portamento from memory
  at(2, 2) = {player::kNoNote, 0, player::kNoVolume, 10, 0x00};  // slide from memory
  at(2, 3) = {player::kNoNote, 0, player::kNoVolume, 0, 0x00};   // arpeggio from memory
  at(3, 1) = {0x50, 0, player::kNoVolume, 3, 0x00};              // tone portamento, speed memory
}

// Every voice request of the first ticks of the song, as a driver would find them.
std::vector<hooks::VoiceState> PlayTicks(int ticks) {
  std::vector<hooks::VoiceState> seen;
  for (int t = 0; t < ticks; ++t) {
    player::SequencerTick();
    for (int v = 0; v < 4; ++v) {
      seen.push_back(voiceStates[v]);
      voiceStates[v].flags = 0;
    }
  }
  return seen;
}

// A song started again plays as it did the first time: the start resets every channel, so
// no memory, position or volume of the last run carries over into the new one.
TEST_F(PlayerControlTest, StartingAgainPlaysTheSongAsTheFirstTime) {
  player::PlayerInit();
  song.activeChannels = 4;
  song.channelCount = 4;
  song.initialSpeed = 3;
  song.initialTempo = 125;
  song.songLength = 1;
  song.format = player::kFormatS3m;
  song.instruments[1].kind = 1;
  song.instruments[1].length = 1000;
  song.instruments[1].volume = 40;
  song.instruments[1].c2Speed = player::kDefaultC2Speed;
  song.loaded = 1;
  WriteMemorySong();
  hooks::patternStore.Fetch = FetchMemorySong;

  player::PlayerStart();
  const std::vector<hooks::VoiceState> first = PlayTicks(15);
  PlayTicks(100);  // on into the song, whose channels keep changing
  player::PlayerStop();
  player::PlayerStart();
  EXPECT_EQ(PlayTicks(15), first);
  // A fresh channel has no instrument and volume 0: a note without an instrument keeps
  // instrument 0, and the slide up by 2 a tick (from the row's second tick) starts at 0.
  EXPECT_EQ(first[2].instrument, 0);
  EXPECT_EQ(first[1 * 4 + 2].volume, 2);
  EXPECT_EQ(first[2 * 4 + 2].volume, 4);
}

// The voice records a start leaves for the drivers: every voice at C-4, silent, its driver
// words and byte at their start values, the played ones at their channels' pans.
TEST_F(PlayerControlTest, StartGivesTheDriversFreshVoices) {
  player::PlayerInit();
  LoadSong(125);
  std::memset(voiceStates, 0xAB, sizeof voiceStates);
  player::PlayerStart();
  for (int v = 0; v < hooks::kVoiceCount; ++v) {
    hooks::VoiceState fresh{};
    fresh.period = 1712;
    fresh.gusVolume = 20000;
    fresh.gusTarget = 20000;
    fresh.pan = v < 6 ? song.channelPan[v] : 7;
    fresh.audible = 1;
    EXPECT_TRUE(voiceStates[v] == fresh) << v;
  }
}

TEST_F(PlayerControlTest, ResetOfAChannelOutsideTheRecordsChangesNothing) {
  const std::vector<std::uint8_t> channels(reinterpret_cast<std::uint8_t*>(channelStates),
                                           reinterpret_cast<std::uint8_t*>(channelStates) + sizeof channelStates);
  const std::vector<std::uint8_t> voices(reinterpret_cast<std::uint8_t*>(voiceStates),
                                         reinterpret_cast<std::uint8_t*>(voiceStates) + sizeof voiceStates);
  player::ResetChannel(32);
  player::ResetChannel(-1);
  EXPECT_EQ(std::memcmp(channelStates, channels.data(), channels.size()), 0);
  EXPECT_EQ(std::memcmp(voiceStates, voices.data(), voices.size()), 0);
  player::ResetChannel(5);
  EXPECT_EQ(std::memcmp(&channelStates[4], channels.data() + 4 * sizeof channelStates[0], sizeof channelStates[0]), 0)
      << "only the channel asked for is reset";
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
  // A marker in entry 0 names no block of the store.
  EXPECT_EQ(storeLog, (std::vector<std::string>{"A65535", "B65535"}));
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
