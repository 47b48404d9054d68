/*
 * Defines the voice requests, all zero, so no request bit is set.
 */
#include "hooks/voices.h"

namespace hooks {

VoiceState voiceStates[kVoiceCount];
std::int16_t lastVoice = 0;

}  // namespace hooks
