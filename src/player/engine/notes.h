// The note pass: periods of notes, and the cell effects that act while a note is struck.
#pragma once
#include <cstdint>

#include "player/song.h"

namespace player {

// How the note pass leaves the voice: start the sample, keep it playing, or let the
// per-tick pass start it later (note delay).
enum class NoteMode { Start, Keep, Delay };

// Working values of the note pass for one channel.
struct NoteWork {
  NoteMode mode;
  std::int32_t volume;
  std::int32_t period;
  std::uint16_t note;
  std::int32_t offset;
};

// Period of a note byte (octave << 4 | semitone) for an instrument whose C-4 sounds at
// c2Speed Hz, bounded to 5..32000. A rate of 0 cannot be pitched and gives 0.
std::int32_t NotePeriod(std::uint8_t note, std::int32_t c2Speed);
// Period of a note byte by ProTracker's tables at a finetune 0..15 (not bounded).
std::int32_t AmigaNotePeriod(std::uint8_t note, int finetune);

// Volume column and the effects that change how the note is struck (offset, set volume,
// waveform, pan, cut, delay).
void ApplyNoteEffects(int channel, const PatternCell& cell, NoteWork& work);

}  // namespace player
