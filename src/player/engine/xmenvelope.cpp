#include "player/engine/xmenvelope.h"

namespace player {
namespace {

std::int32_t ValueAt(const Envelope& e, std::uint16_t tick) {
  const int last = e.count - 1;
  if (tick <= e.points[0].tick || last == 0) return e.points[0].value;
  for (int i = 0; i < last; ++i) {
    const EnvelopePoint& a = e.points[i];
    const EnvelopePoint& b = e.points[i + 1];
    if (tick < b.tick) {
      const int span = b.tick - a.tick;
      if (span <= 0) return b.value;
      return a.value + (b.value - a.value) * (tick - a.tick) / span;
    }
  }
  return e.points[last].value;
}

}  // namespace

std::int32_t StepEnvelope(const Envelope& e, EnvelopeState& state, bool keyOn) {
  if (e.count == 0) return 64;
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
