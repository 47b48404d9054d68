// What an IT cell's note and instrument do to a channel, for the row pass and for a
// delayed note's tick.
#pragma once
#include <cstdint>

#include "player/instruments.h"

namespace player {

struct ItChannel;

// The instrument of a number in a song with instruments, or null.
const MultiInstrument* ItInstrument(std::uint8_t number);
// The period of a 0-based note (C-5 = 60) on the song's table.
std::int32_t ItNotePeriod(int note);
// The channel's cell (ItChannel::cell) struck: its instrument, its note (a new note, a
// tone portamento's target, a key-off, a cut or a fade) and its volume column.
void ItPlayCell(int channel);
// The key released: the envelopes' sustain loops end; without a volume envelope the
// fade-out begins.
void ItKeyOff(int channel);
// The channel's note stopped.
void ItCut(int channel);
// A voice stopped and silent.
void ItSilenceVoice(int voice);
// A note's voices stopped and silent, its partner voice given back.
void ItSilenceNote(ItChannel& note);
// The note's partner voice made to play as its voice does (the right channel of its
// stereo sample), the requests of the tick with them.
void ItMirrorPartner(const ItChannel& note);
// A note's key released (the channel's or a background note's).
void ItReleaseKey(ItChannel& note);
// S70..S72: the channel's background notes cut, released or faded.
void ItPastNotes(int channel, std::uint8_t action);
// The channel's sample started again from its start (retrigger).
void ItRestartSample(int channel);

}  // namespace player
