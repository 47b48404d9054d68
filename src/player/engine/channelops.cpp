/*
 * Locates the cells of the row being played and stores channel changes both in the channel record
 * and in the voice request. FetchPlayedPattern and PlayedCell both read playerState's order and
 * row, so a block must be fetched again once these move past it. ClockPeriods works from the
 * periods StorePeriod left.
 */
#include "player/engine/channelops.h"

#include "hooks/patternstore.h"
#include "hooks/voices.h"

namespace player {

const PatternCell* FetchPlayedPattern() {
  const std::uint8_t pattern = song.OrderList[playerState.order];
  const std::uint16_t block = PatternBlockOf(pattern, playerState.row);
  if (block == kNoBlock || hooks::patternStore.Fetch == nullptr) return nullptr;
  // The store keeps the bytes the loader wrote: cells, laid out row by row.
  return reinterpret_cast<const PatternCell*>(hooks::patternStore.Fetch(block));
}

PatternCell PlayedCell(const PatternCell* block, int channel) {
  constexpr PatternCell kEmpty{kNoNote, 0, kNoVolume, kNoEffect, 0};
  const int row = playerState.row;
  if (block == nullptr || row >= PatternRows(song.OrderList[playerState.order]) || channel >= song.channelCount) {
    return kEmpty;
  }
  // Long patterns span several blocks: row kRowsPerPattern + 2, channel 1 of 4, is cell 2 * 4 + 1
  // = 9.
  return block[row % kRowsPerPattern * song.channelCount + channel];
}

void StoreVolume(int channel, std::int32_t volume) {
  channelStates[channel].volume = static_cast<std::int16_t>(volume);
  hooks::VoiceState& voice = hooks::voiceStates[channel];
  voice.flags |= hooks::VF_VOLUME;
  // The channel keeps the unscaled volume: 48 at global volume 32 sends 24.
  voice.volume = OutputVolume(volume);
}

void StorePan(int channel, std::uint8_t pan) {
  channelStates[channel].pan = pan;
  hooks::VoiceState& voice = hooks::voiceStates[channel];
  voice.pan = pan;
  voice.flags |= hooks::VF_PAN;
}

void ClockPeriods() {
  if (rules.periodClock == 0) return;
  for (int c = 0; c < VoicedChannels(); ++c) {
    // A clock of 1000000 and period 500 give 2000 Hz, stored as 512000.
    hooks::VoiceState& voice = hooks::voiceStates[c];
    // Hz x 256; a period of 0 names no pitch.
    voice.frequency = voice.period == 0 ? 0
                                        : static_cast<std::uint32_t>((std::uint64_t{rules.periodClock} << 8) / voice.period);
  }
}

// Raises no voice flag, unlike StoreVolume and StorePan.
void StorePeriod(int channel, std::int32_t period) {
  channelStates[channel].period = static_cast<std::uint16_t>(period);
  hooks::voiceStates[channel].period = static_cast<std::uint32_t>(period);
}

}  // namespace player
