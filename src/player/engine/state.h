// The playback engine's static records: the global position and timing, one record per
// music channel, and one request record per output voice that the drivers carry out.
#pragma once
#include <cstdint>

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
  std::int16_t lastVoice;
  std::uint16_t budgetRefill;
  std::uint16_t tickBudget;
  std::uint16_t chainStep;
  std::uint16_t patternDelay;
  std::uint16_t loopStartRow;
  std::uint8_t loopActive;
  std::uint16_t loopCount;
  std::uint16_t chainAccumulator;
  std::uint16_t samplesPerTick;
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
};

// Request bits of VoiceState::flags.
constexpr std::uint8_t VF_VOLUME = 0x01;
constexpr std::uint8_t VF_PAN = 0x02;
constexpr std::uint8_t VF_OFFSET = 0x04;
constexpr std::uint8_t VF_START = 0x10;
constexpr std::uint8_t VF_CUT = 0x20;

struct VoiceState {
  std::uint32_t period;
  std::uint16_t offset;
  std::uint8_t flags;
  std::uint8_t instrument;
  std::uint16_t volume;
  std::uint16_t gusVolume;  // driver word 1 (UltraSound driver)
  std::uint16_t gusTarget;  // driver word 2
  std::uint8_t pan;
  std::uint8_t audible;     // driver byte
};

constexpr int kVoiceCount = 32;

extern PlayerState playerState;
extern ChannelState channelStates[kVoiceCount];
extern VoiceState voiceStates[kVoiceCount];

}  // namespace player
