// The UltraSound's sample memory: byte access, block upload and the sample store.
#pragma once
#include <cstdint>

#include "hooks/output.h"
#include "pc/runtime.h"

namespace devices {

// The card's memory; the store keeps every instrument inside it.
constexpr std::uint32_t kGusMemoryBytes = 0x100000;

// The samples as they were stored, which the voices play (their addresses in card
// memory: hooks::SampleAddress).
extern hooks::Sample gusSamples[hooks::kSampleSlots];

void DramPoke(std::uint32_t address, std::uint8_t value);
std::uint8_t DramPeek(std::uint32_t address);
void DramUpload(const std::uint8_t* source, std::uint32_t address, std::uint16_t count,
                std::uint8_t sign);
// Stores instrument n's sample (the file positioned at its data) at `cursor`, converted to
// signed 8-bit by subtracting `sign`, with the two bytes after it that the card's
// interpolation reads, and moves the cursor on. A sample that does not fit the card's
// memory (and every one after it in the same load) is read past and left silent: it is
// emptied and its address points at the zero bytes at the start of memory.
void StoreSampleGus(pc::rt::File& file, std::uint32_t& cursor, int instrument, hooks::Sample& sample,
                    std::uint8_t sign);
// The player's initialisation: the card's first 32 bytes are silence, where a voice parked
// at stop plays.
void ClearGusMemory();
// A new S3M song: every sample is forgotten, its address back at 0.
void ForgetGusSamples();

// Whether a sample of the current load did not fit (tests).
bool GusMemoryOverflowed();

// Forgets the stored samples and their addresses (tests).
void ResetGusMemory();

}  // namespace devices
