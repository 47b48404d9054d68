// Writes a score as a four-channel ProTracker module with the "M.K." signature.
#pragma once

#include <cstdint>
#include <vector>

#include "composition.h"

namespace mkassets {

// The Amiga period of a note byte, from the five-octave table C-2 (1712) .. B-6 (56).
// Throws std::out_of_range for notes outside it.
uint16_t AmigaPeriod(uint8_t note);

// The whole file. Throws std::invalid_argument when the score cannot be written as a MOD
// (more than 31 instruments or 128 orders, a sample above 128 KB or of odd length).
std::vector<uint8_t> WriteMod(const Score& score);

}  // namespace mkassets
