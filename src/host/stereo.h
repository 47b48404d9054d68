// A card's block of any format as float stereo, the form in which the hosts convert,
// play and record sound. Float samples are in units of 16-bit full scale (1.0 = 32768);
// a card's sum may go past it.
#pragma once
#include <cstddef>
#include <vector>
#include "pc/audio.h"

namespace host {

// Input frame i of a block as float stereo (mono cards give both sides the same sample).
void BlockToStereo(const pc::AudioBlock& block, std::vector<float>& out);

// Frames [from, from + count) of a block, as BlockToStereo gives them, added to the
// interleaved stereo at `to`; with `over`, written over it as if it held silence.
void MixBlockFrames(const pc::AudioBlock& block, std::size_t from, std::size_t count, float* to, bool over);

}  // namespace host
