// The playback engine's static records: the song position and timing, and one record per
// music channel. What the engine asks of the voices, and how the ticks are paced, lie with
// the hooks the tick sources and the drivers share (hooks/voices.h, hooks/ticks.h).
#pragma once
#include <cstdint>

#include "hooks/voices.h"
#include "player/song.h"

namespace player {

struct PlayerState {
  std::uint8_t order;
  std::uint8_t row;
  std::uint8_t tick;
  std::uint8_t nextOrder;
  std::uint8_t nextRow;
  std::uint8_t jumpPending;
  std::int16_t speed;
  std::int16_t tempo;
  std::uint8_t globalVolume;
  std::uint8_t playing;
  std::uint16_t patternDelay;
  std::uint16_t loopStartRow;
  std::uint8_t loopActive;
  std::uint16_t loopCount;
  // What the rules add. A pattern loop jumped back on the row just processed (to
  // loopTargetRow); a tempo waits for the row's second tick (0: none); the row a jump
  // leads to is passed over (a pattern delay and a break on one row, in ProTracker).
  std::uint8_t loopJumped;
  std::uint16_t loopTargetRow;
  std::uint8_t pendingTempo;
  std::uint8_t skipJumpTarget;
  // FastTracker 2: the row the next pattern starts at when this one ends by itself, left by
  // a pattern loop's jump back (0: row 0).
  std::uint8_t loopBreakRow;
};

struct ChannelState {
  std::int16_t volume;
  std::uint16_t note;
  std::uint16_t baseNote;
  std::uint16_t period;
  std::uint16_t targetPeriod;
  std::uint8_t instrument;
  std::uint8_t pan;
  std::uint8_t effect;
  std::uint8_t param;
  std::uint16_t portaSpeed;
  std::uint8_t vibrato;
  std::uint8_t portaDownMem;
  std::uint8_t portaUpMem;
  std::int8_t slideStep;
  std::uint8_t slideMem;
  std::uint8_t waveform;
  std::uint8_t vibPos;
  std::uint8_t retrigCount;
  std::uint8_t arpX;
  std::uint8_t arpY;
  std::uint8_t arpStep;
  std::uint8_t effectDelay;
  std::uint8_t notePassDone;
  // What the rules add: tremolo and panbrello (rate << 4 | depth, wave position, tremolo
  // waveform), the waves a new note leaves where they are (bit 0 vibrato, bit 1 tremolo).
  std::uint8_t tremolo;
  std::uint8_t tremoloPos;
  std::uint8_t tremoloWave;
  std::uint8_t panbrello;
  std::uint8_t panbrelloPos;
  std::uint8_t wavesKept;
  // The last Q parameter that was not 0, when the rules keep one.
  std::uint8_t retrigMem;
  // The channel's own pattern loop, when the rules give each channel one.
  std::uint16_t loopStartRow;
  std::uint8_t loopActive;
  std::uint16_t loopCount;
};

extern PlayerState playerState;
extern ChannelState channelStates[kMaxChannels];

static_assert(kMaxChannels == hooks::kVoiceCount, "music channel c drives voice c");

}  // namespace player
