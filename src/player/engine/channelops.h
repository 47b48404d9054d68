// What the note, row and tick passes share: the cells of the row being played, and how a
// channel's volume or period is stored together with its voice request.
#pragma once
#include <algorithm>
#include <cstdint>

#include "player/engine/state.h"
#include "player/rules.h"
#include "player/song.h"

namespace player {

constexpr std::int32_t kMinPeriod = 5;
constexpr std::int32_t kMaxPeriod = 32000;
constexpr std::int32_t kMaxVolume = 64;

inline std::int32_t ClampPeriod(std::int32_t period) {
  return std::clamp(period, kMinPeriod, kMaxPeriod);
}
inline std::int32_t ClampVolume(std::int32_t volume) { return std::clamp(volume, 0, kMaxVolume); }

// Channels with a voice: 0 .. activeChannels - 1, within the 32 records.
inline int VoicedChannels() { return std::clamp<int>(song.activeChannels, 0, hooks::kVoiceCount); }
// Channels the passes work on: the voiced ones, or with the rules' effectsOnEveryChannel
// every channel of the pattern (those above the voiced ones carry no notes, but their
// commands count: a jump, a loop, a tempo).
inline int PlayedChannels() {
  return rules.effectsOnEveryChannel ? std::clamp<int>(std::max(song.channelCount, song.activeChannels), 0, hooks::kVoiceCount)
                                     : VoicedChannels();
}

// A channel's volume scaled by the global volume, as the voice receives it.
inline std::uint16_t OutputVolume(std::int32_t volume) {
  return static_cast<std::uint16_t>(playerState.globalVolume * volume / 64);
}

// The block that holds the current row of the pattern at OrderList[order]; null when the
// entry is no pattern number (a marker) or the store holds no block for it. A null block
// reads as empty cells.
const PatternCell* FetchPlayedPattern();

// The cell of a channel in the current row, from the block FetchPlayedPattern gave.
PatternCell PlayedCell(const PatternCell* block, int channel);

// Stores a channel volume (0..64): channel record, voice volume and hooks::VF_VOLUME.
void StoreVolume(int channel, std::int32_t volume);

// Stores a period (already bounded): the channel's base period and the voice's period.
void StorePeriod(int channel, std::int32_t period);

// With the rules' own period clock, each voice's period as the frequency it plays (the
// output paths divide their own clock by the period); run once the tick is done.
void ClockPeriods();

// Stores a pan (0..15): channel record, voice pan and VF_PAN.
void StorePan(int channel, std::uint8_t pan);

}  // namespace player
