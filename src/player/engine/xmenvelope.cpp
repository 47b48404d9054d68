#include "player/engine/xmenvelope.h"

namespace player {
namespace {

// In 1/256 of the points' unit: the line between two points keeps its fractions.
std::int32_t ValueAt(const Envelope& e, std::uint16_t tick) {
  const int last = e.count - 1;
  if (tick <= e.points[0].tick || last == 0) return e.points[0].value * 256;
  for (int i = 0; i < last; ++i) {
    const EnvelopePoint& a = e.points[i];
    const EnvelopePoint& b = e.points[i + 1];
    if (tick < b.tick) {
      const int span = b.tick - a.tick;
      if (span <= 0) return b.value * 256;
      return a.value * 256 + (b.value - a.value) * 256 * (tick - a.tick) / span;
    }
  }
  return e.points[last].value * 256;
}

}  // namespace

std::int32_t StepEnvelope(const Envelope& e, EnvelopeState& state, bool keyOn) {
  if (e.count == 0) return 64 * 256;
  const std::int32_t value = ValueAt(e, state.tick);
  const bool sustained = (e.flags & kEnvelopeSustain) != 0 && keyOn;
  if (sustained && state.tick == e.points[e.sustainStart].tick) return value;
  if (state.tick >= e.points[e.count - 1].tick) return value;
  ++state.tick;
  if ((e.flags & kEnvelopeLoop) != 0 && state.tick == e.points[e.loopEnd].tick) {
    // A sustain point at the loop's end holds there instead while the key is down.
    if (!(sustained && e.sustainStart == e.loopEnd)) state.tick = e.points[e.loopStart].tick;
  }
  return value;
}

}  // namespace player
