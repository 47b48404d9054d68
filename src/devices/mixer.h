// The software mixer of the Sound Blaster path and its sample store in expanded memory.
//
// Voices are mixed by nearest-lower sample selection through a 32-level volume table
// into a per-sample sum, 1024 samples per half of the DMA buffer, with a sequencer tick
// after every samplesPerTick samples. The sums saturate at the 16-bit range; the 8-bit
// output clips them further through ClipTable.
#pragma once
#include <cstdint>

#include "hooks/output.h"
#include "pc/runtime.h"

namespace devices {

extern std::uint16_t emsHandle;

void AllocateMixer();
void FreeMixer();
// Stores instrument n's sample (the file positioned at its data) into EMS pages from
// `cursor` on, with its 128-byte tail, and keeps where it lies for the mixing.
void StoreSampleEms(pc::rt::File& file, std::uint32_t& cursor, int instrument, hooks::Sample& sample,
                    std::uint8_t sign);
// A new S3M song: every sample is forgotten.
void ForgetEmsSamples();
// The song's release: its samples are forgotten and the EMS handle shrinks back to the
// pages below sampleCursor.
void FreeEmsSamples();
void FillHalf();

// Samples in one half of the DMA buffer.
constexpr std::uint16_t kHalfSamples = 1024;
// Bytes of a sample that the 64 KB page frame holds with its 128-byte tail; longer
// samples are stored and played up to here.
constexpr std::uint32_t kWindowSampleBytes = 65536 - 128;

// The mixer's state, placed in conventional memory by AllocateMixer.
extern std::int16_t* VolumeTable;   // 32 rows x 256: row r = mix volume r + 1
extern std::uint16_t* AccumBuffer;  // 1024 words, 8000h = silence
extern std::uint8_t* ClipTable;     // 1024 bytes, by the top 10 bits of an AccumBuffer word
extern std::uint8_t* DmaBuffer;     // two halves of 1024 samples, 8- or 16-bit unsigned
extern std::uint16_t halfOffset;    // 0 or 1024: the half the next fill writes
extern std::uint32_t mixPosition[32];  // 16.16 byte position in each voice's sample
extern std::uint16_t chunkStart;
extern std::uint16_t chunkEnd;
extern std::uint16_t frameSegment;
// The samples as they were stored: where each lies in EMS, its length and its loop.
extern hooks::Sample emsSamples[hooks::kSampleSlots];
// Emulated time (ns) at which the card started the block it plays now: the half the
// fill writes follows it. Set by the Sound Blaster driver each time it starts a block.
extern std::int64_t blockStartedAt;
// The card's sample period at mixRate, in ns: the time constant's whole microseconds.
std::int64_t SamplePeriodNs();

// Mixes chunkStart..chunkEnd of every voice 0..lastVoice; internal to FillHalf.
void MixChunk();
// The wide sums of the half being filled, one per sample (internal to the fill's voices).
std::int32_t* MixSums();

// The 16.16 step for a period at a mixing rate, rounded to the nearest.
std::uint32_t MixStep(std::uint32_t period, std::uint32_t mixRate);
// The 16.16 step for a frequency in Hz x 256 at a mixing rate, rounded to the nearest.
std::uint32_t MixStepOfHz(std::uint32_t frequency, std::uint32_t mixRate);

// Forgets the mixer's state without freeing anything (for tests; the heap and EMS are
// reset with the machine).
void ResetMixer();

}  // namespace devices
