#include "player/engine/control.h"

#include <algorithm>
#include <cstring>

#include "hooks/output.h"
#include "hooks/patternstore.h"
#include "hooks/ticks.h"
#include "hooks/voices.h"
#include "pc/ports.h"
#include "pc/runtime.h"
#include "player/engine/channelops.h"
#include "player/engine/sequencer.h"
#include "player/engine/state.h"
#include "player/engine/itchannel.h"
#include "player/engine/xmchannel.h"
#include "player/patternstore.h"
#include "player/song.h"
#include "player/timer.h"

namespace player {
namespace {

constexpr std::uint16_t kMasterMask = 0x21;
constexpr std::uint16_t kSlaveMask = 0xA1;
constexpr std::uint8_t kCascadeLine = 2;
constexpr std::int16_t kFallbackTempo = 125;  // for a song whose initial tempo is 0

pc::rt::ExitProcedure savedExitProc = nullptr;
bool vectorSaved = false;

// The ticks paced afresh for a tempo, and the output path told the voices in use and
// where the tick budget starts again.
void RetuneOutput(std::uint32_t tempo) {
  PaceTicks(tempo, false);
  hooks::pacing.budgetCarried = 0;
  hooks::pacing.samplesCarried = 0;
  if (hooks::outputPath.VoicesChanged != nullptr) hooks::outputPath.VoicesChanged(hooks::pacing.budgetRefill);
}

// The song position back at order 0, row 0, before the row's first tick.
void RewindPosition() {
  playerState.order = 0;
  playerState.row = 0;
  playerState.nextOrder = 0;
  playerState.nextRow = 0;
  playerState.tick = 0;
}

void RestoreVector() {
  if (!vectorSaved) return;
  pc::SetVector(deviceVector, savedVector);
  vectorSaved = false;
}

void DeviceShutdown() {
  if (hooks::outputPath.Stop != nullptr) hooks::outputPath.Stop();
}

// Unmasks the device's line at the interrupt controllers and picks its vector.
void HookInterruptLine() {
  const std::uint16_t irq = hooks::outputPath.irq;
  if (irq > 7) {
    deviceVector = static_cast<std::uint8_t>(irq + 0x68);
    pc::Out8(kSlaveMask, static_cast<std::uint8_t>(pc::In8(kSlaveMask) & ~(1u << ((irq - 8) & 7))));
    pc::Out8(kMasterMask, static_cast<std::uint8_t>(pc::In8(kMasterMask) & ~(1u << kCascadeLine)));
  } else {
    deviceVector = static_cast<std::uint8_t>(irq + 8);
    pc::Out8(kMasterMask, static_cast<std::uint8_t>(pc::In8(kMasterMask) & ~(1u << irq)));
  }
  savedVector = pc::GetVector(deviceVector);
  vectorSaved = true;
}

}  // namespace

std::uint8_t deviceVector = 0;
pc::InterruptHandler savedVector = nullptr;

void ResetChannel(int channel) {
  if (channel < 0 || channel >= hooks::kVoiceCount) return;
  ChannelState& c = channelStates[channel];
  std::memset(&c, 0, sizeof c);
  c.period = 1712;
  c.targetPeriod = 1712;
  c.note = 64;  // C in octave 4
  c.baseNote = 64;
  c.instrument = 0;
  c.pan = 7;
  c.effect = kNoEffect;
  // The voice at C-4, silent, with no request, its driver words and byte at their start.
  hooks::voiceStates[channel] = hooks::VoiceState{.period = 1712, .offset = 0, .flags = 0, .instrument = 0,
                                                  .volume = 0, .gusVolume = 20000, .gusTarget = 20000, .pan = 7,
                                                  .audible = 1, .frequency = 0, .side = 0, .queued = 0, .filter = 0,
                                                  .filterResonance = 0, .filterCutoff = 0};
}

void RegisterTicks() {
  hooks::playerTicks = hooks::PlayerTicks{MixerTick, RunTickBudget, TimerInterrupt, SetTimerDivisor};
}

void PlayerUnitInit() {
  InstallHeapStore();
  RegisterTicks();
}

void PlayerInit() {
  std::memset(song.OrderList, 0, sizeof song.OrderList);
  for (int c = 0; c < hooks::kVoiceCount; ++c) ResetChannel(c);
  std::memset(song.instruments, 0, sizeof song.instruments);
  ResetSongHeader();
  song.channelCount = 4;
  song.activeChannels = 4;
  hooks::lastVoice = 0;
  RewindPosition();
  playerState.patternDelay = 0;
  playerState.globalVolume = 64;
  hooks::sampleCursor = 16;
  if (hooks::outputPath.ClearSampleMemory != nullptr) hooks::outputPath.ClearSampleMemory();
  playerState.playing = 0;
  song.loaded = 0;
  savedExitProc = pc::rt::ExitProc;
  pc::rt::ExitProc = PlayerExitHandler;
  HookInterruptLine();
  if (hooks::outputPath.Start != nullptr) hooks::outputPath.Start(deviceVector);
}

void PrepareStart() {
  playerState.playing = 0;
  for (int c = 0; c < hooks::kVoiceCount; ++c) ResetChannel(c);
  ResetXmChannels();
  ResetItChannels();
  playerState.speed = song.initialSpeed;
  // A damaged header can give tempo 0, which would divide by zero below.
  playerState.tempo = song.initialTempo != 0 ? song.initialTempo : kFallbackTempo;
  const int played = VoicedChannels();
  // The played channels take their pans; the rest of the voices' start values are those
  // ResetChannel has just set.
  for (int c = 0; c < played; ++c) {
    channelStates[c].pan = song.channelPan[c];
    hooks::voiceStates[c].pan = song.channelPan[c];
  }
  playerState.patternDelay = 0;
  playerState.loopStartRow = 0;
  playerState.loopActive = 0;
  playerState.loopCount = 0;
  playerState.loopJumped = 0;
  playerState.pendingTempo = 0;
  playerState.skipJumpTarget = 0;
  playerState.jumpPending = 0;
  playerState.globalVolume = 64;
  hooks::pacing.chainAccumulator = 0;
  RewindPosition();
  // The first row's pattern is ready before the first tick; a marker in entry 0 is
  // stepped over by that tick.
  hooks::patternStore.Announce(PatternBlockOf(song.OrderList[0], 0));
  hooks::patternStore.BeginRow(PatternBlockOf(song.OrderList[0], 0));
  hooks::lastVoice = static_cast<std::int16_t>(played - 1);
}

void PlayerStart() {
  if (song.loaded == 0 || playerState.playing != 0) return;
  PrepareStart();
  RetuneOutput(static_cast<std::uint32_t>(playerState.tempo));
  playerState.playing = 1;  // last: no tick runs on half-prepared state
}

void PlayerStop() {
  playerState.playing = 0;  // first: the sequencer stops before the voices are cut
  const int played = VoicedChannels();
  for (int c = 0; c < played; ++c) {
    hooks::VoiceState& v = hooks::voiceStates[c];
    v.volume = 0;
    v.flags = hooks::VF_CUT | hooks::VF_VOLUME;
    v.instrument = 0;
    v.queued = 0;
  }
  hooks::lastVoice = -1;
  RetuneOutput(hooks::kRestingTempo);
}

void JumpToRow(std::uint8_t order, std::uint8_t row) {
  const std::uint16_t flags = pc::PushFlags();
  pc::Cli();
  playerState.nextOrder = order;
  playerState.nextRow = row;
  // The row's ticks are done: the next tick takes the jump over and starts the row.
  playerState.tick = static_cast<std::uint8_t>(playerState.speed > 0 ? playerState.speed : 0);
  playerState.jumpPending = 1;
  playerState.patternDelay = 0;
  playerState.loopActive = 0;
  playerState.loopCount = 0;
  playerState.loopStartRow = 0;
  playerState.pendingTempo = 0;
  playerState.skipJumpTarget = 0;
  for (ChannelState& channel : channelStates) {
    channel.loopActive = 0;
    channel.loopCount = 0;
    channel.loopStartRow = 0;
  }
  pc::PopFlags(flags);
}

void JumpToOrder(std::uint8_t order) { JumpToRow(order, 0); }

void SetTempo(std::uint8_t tempo) {
  playerState.tempo = tempo;
  PaceTicks(tempo, true);
}

void PlayerShutdown() {
  if (playerState.playing != 0) PlayerStop();
  RestoreVector();
  pc::rt::ExitProc = savedExitProc;
  DeviceShutdown();
}

void PlayerExitHandler() {
  pc::rt::ExitProc = savedExitProc;
  PlayerStop();
  RestoreVector();
  DeviceShutdown();
  for (int i = 0; i < 30; ++i) {
    pc::Regs regs;
    regs.ax = 0x0200;
    regs.dx = 7;  // BEL
    pc::Int(0x21, regs);
  }
}

void ResetPlayerControl() {
  savedExitProc = nullptr;
  vectorSaved = false;
  deviceVector = 0;
  savedVector = nullptr;
}

}  // namespace player
