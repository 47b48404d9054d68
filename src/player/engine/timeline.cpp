#include "player/engine/timeline.h"

#include <bitset>

#include "player/engine/control.h"
#include "player/engine/sequencer.h"
#include "player/engine/state.h"
#include "player/patternstore.h"
#include "player/song.h"

namespace player {
namespace {

constexpr std::int16_t kFallbackTempo = 125;

// PlayerStart's preparation of the engine state, without the device steps.
void StartWithoutDevice() {
  PlayerState& ps = playerState;
  ps.playing = 0;
  for (int c = 0; c < kVoiceCount; ++c) ResetChannel(c);
  ps.speed = song.initialSpeed;
  ps.tempo = song.initialTempo > 0 ? song.initialTempo : kFallbackTempo;
  const int played = song.activeChannels < kVoiceCount ? song.activeChannels : kVoiceCount;
  for (int c = 0; c < played; ++c) {
    VoiceState& voice = voiceStates[c];
    voice.volume = 0;
    voice.gusVolume = 20000;
    voice.gusTarget = 20000;
    voice.period = 1712;
    voice.audible = 1;
    voice.offset = 0;
    channelStates[c].pan = song.channelPan[c];
    voice.pan = song.channelPan[c];
  }
  ps.patternDelay = 0;
  ps.loopStartRow = 0;
  ps.loopActive = 0;
  ps.loopCount = 0;
  ps.jumpPending = 0;
  ps.globalVolume = 64;
  ps.chainAccumulator = 0;
  ps.order = ps.row = ps.nextOrder = ps.nextRow = ps.tick = 0;
  if (patternStore.Announce != nullptr) patternStore.Announce(song.OrderList[0]);
  if (patternStore.BeginRow != nullptr) patternStore.BeginRow(song.OrderList[0]);
  ps.lastVoice = static_cast<std::int16_t>(song.activeChannels - 1);
  ps.playing = 1;
}

}  // namespace

FirstPass FirstPassDuration(bool withTimeline, std::uint64_t tickLimit) {
  PlayerState& ps = playerState;
  FirstPass pass;
  StartWithoutDevice();
  std::bitset<256 * 64> played;
  double now = 0;
  for (; pass.ticks < tickLimit; ++pass.ticks) {
    const bool repeat = ps.patternDelay != 0;  // a delayed row's first tick processes nothing
    const bool loopWasActive = ps.loopActive != 0;
    const std::uint16_t loopCountBefore = ps.loopCount;

    SequencerTick();

    if (ps.speed > 0 && ps.tick == 1 && !repeat) {
      const std::size_t key = ps.order * 64u + ps.row;
      if (played[key]) {
        pass.ended = true;
        break;
      }
      played[key] = true;
      if (withTimeline) pass.rows.push_back({now, ps.order, ps.row});
      // A pattern loop jumping back on this row: the rows it repeats are no return.
      const bool loopJump =
          ps.loopActive && (!loopWasActive || ps.loopCount < loopCountBefore);
      if (loopJump && ps.nextOrder == ps.order && ps.nextRow <= ps.row) {
        for (unsigned r = ps.nextRow; r <= ps.row; ++r) played[ps.order * 64u + r] = false;
      }
    }
    now += 2.5 / (ps.tempo > 0 ? ps.tempo : kFallbackTempo);
    if (ps.speed <= 0) {
      pass.frozen = true;
      pass.ended = true;
      ++pass.ticks;
      break;
    }
  }
  pass.seconds = now;
  ps.playing = 0;
  return pass;
}

}  // namespace player
