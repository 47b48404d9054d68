// The software mixer's samples kept whole (hooks::Sample::whole, XM's): stored in as many
// EMS pages as they take, 8- or 16-bit points, and mixed through the page frame one 64 KB
// window at a time, with their loops played exactly, forward or back and forth, the
// points interpolated linearly (then through the voice's resonant filter while it is on,
// devices/voicefilter.h) and the volume in 64 steps.
//
// Layout in EMS from the sample's first page (`dataOffset`): its points, one or two bytes
// each (little-endian), then two more that the interpolation reads after the last point
// it plays: zero after a one-shot sample, the loop's first two points after a forward
// loop, its last two points backwards after a loop played back and forth.
#pragma once
#include <cstdint>

#include "hooks/output.h"
#include "hooks/voices.h"
#include "pc/runtime.h"

namespace devices {

// Stores instrument n's sample (the file positioned at its data) from `cursor` on, as
// StoreSampleEms does. A sample that expanded memory cannot hold is left silent (and the
// file where it was); the first such one of a load is said on the console.
void StoreWholeSample(pc::rt::File& file, std::uint32_t& cursor, int n, hooks::Sample& sample, std::uint8_t sign);
// The start of a load: nothing said yet.
void ForgetWholeSamples();

// Mixes voice v's samples chunkStart..chunkEnd, the voice's requests taken first, at its
// volume times the song's amplification (hooks::mixAmplification).
void MixWholeVoice(int v, hooks::VoiceState& voice, const hooks::Sample& sample);

// Forgets every voice's position (the mixer's allocation and tests).
void ResetWholeVoices();

}  // namespace devices
