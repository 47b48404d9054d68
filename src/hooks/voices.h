// The voice requests: what the engine asks of each output voice, left here for the driver
// of the output path to carry out on its next update. Music channel c drives voice c.
#pragma once
#include <cstdint>

namespace hooks {

// Request bits of VoiceState::flags, set by the engine; the driver clears the whole byte
// once it has acted on them.
constexpr std::uint8_t VF_VOLUME = 0x01;  // take the new volume
constexpr std::uint8_t VF_PAN = 0x02;     // take the new pan
constexpr std::uint8_t VF_OFFSET = 0x04;  // move the playing position to offset
// The key is up: a sample with a sustain loop leaves it for its loop (or its end). With
// VF_START, the sample starts released.
constexpr std::uint8_t VF_RELEASE = 0x08;
constexpr std::uint8_t VF_START = 0x10;   // start the instrument's sample from offset
constexpr std::uint8_t VF_CUT = 0x20;     // stop the voice
constexpr std::uint8_t VF_FILTER = 0x40;  // take the new filter cutoff and resonance

// The pitch and whether the filter is on are read on every update whatever the flags; the
// other fields only with their bit. The pitch is `frequency` when it is not 0, else
// `period`.
struct VoiceState {
  std::uint32_t period;     // S3M units: 1712 is 8363 Hz, inversely proportional
  std::uint32_t offset;     // points from the sample's start
  std::uint8_t flags;
  std::uint16_t instrument; // the sample slot (hooks/output.h): a MOD or S3M instrument number
  std::uint16_t volume;     // 0..64
  std::uint16_t gusVolume;  // driver word 1 (the UltraSound driver's)
  std::uint16_t gusTarget;  // driver word 2
  std::uint8_t pan;         // 0 (left) .. 15 (right)
  std::uint8_t audible;     // driver byte
  std::uint32_t frequency;  // Hz x 256 (formats whose pitch is finer than a period); 0 = use period
  // On a path of voice pairs (OutputPath::stereoVoicePairs), which channel of a stereo
  // sample the voice plays: kSideAlone, or the left or right one of a pair of voices.
  std::uint8_t side;
  // The sample slot the voice goes on with once its sample reaches its loop's end (its
  // end, for one without a loop; at once when it has ended): that sample's loop from its
  // start, or silence when it has none. 0: none. A start or a cut forgets it; the driver
  // clears it, `instrument` taking its value, once it has changed over.
  std::uint16_t queued;
  // Impulse Tracker's resonant low-pass filter, played by the software mixer (the GF1 has
  // none). Its cutoff is the tracker's 0..127 times the filter envelope's 0..512, in which
  // 127 x 512 stands for about 5.1 kHz, each 512 a 24th of an octave above 130.8 Hz at 0;
  // its resonance 0..127, each step 24/128 dB more. A voice's filter starts from silence
  // when it is turned on and when its sample starts.
  std::uint8_t filter;           // 1 = on
  std::uint8_t filterResonance;  // 0..127
  std::uint16_t filterCutoff;    // 0..127 x 512

  bool operator==(const VoiceState&) const = default;
};

// VoiceState::side. A voice alone plays a sample's (left) channel at its pan; the two of a
// pair play its left and right channels, each on its own side, at the level the card
// gives that side of one voice at their pan.
constexpr std::uint8_t kSideAlone = 0;
constexpr std::uint8_t kSideLeft = 1;
constexpr std::uint8_t kSideRight = 2;

constexpr int kVoiceCount = 32;

extern VoiceState voiceStates[kVoiceCount];
// The highest voice in use: the drivers carry out the requests of voices 0..lastVoice
// (activeChannels - 1 while a song plays, -1 after a stop).
extern std::int16_t lastVoice;

}  // namespace hooks
