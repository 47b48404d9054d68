// What an XM cell's note and instrument do to a channel, for the row pass and for a
// delayed note's tick.
#pragma once
#include <cstdint>

#include "player/instruments.h"

namespace player {

// The instrument of a number, or null for 0, a number past the song's instruments or an
// instrument without samples.
const MultiInstrument* XmInstrument(std::uint8_t number);
// The song's frequency table.
inline bool XmLinear() { return song.linearSlides != 0; }

// The channel's cell (XmChannel::cell) struck: its instrument, its note (a new note, a
// tone portamento's target or a key-off) and its volume column's first-tick command.
void XmPlayCell(int channel);
// The key released: the fade-out and the envelopes' release begin; without a volume
// envelope the note falls silent at once.
void XmKeyOff(int channel);
// The channel's sample started again from its start (retrigger).
void XmRestartSample(int channel);

}  // namespace player
