// FastTracker 2's envelopes, stepped once a tick.
#pragma once
#include <cstdint>

#include "player/engine/xmchannel.h"
#include "player/instruments.h"

namespace player {

// The envelope's value (0..64, in 1/256) at the state's tick, the tick then moved on: held at the
// sustain point while the key is down, sent back from the loop's end to its start, kept
// at the last point after it.
std::int32_t StepEnvelope(const Envelope& envelope, EnvelopeState& state, bool keyOn);

}  // namespace player
