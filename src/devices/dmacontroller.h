// The 8237 channel that carries the mixer's DMA buffer to the Sound Blaster: the buffer's
// page and offset as the controller sees them, programming, re-pointing and masking.
#pragma once
#include <cstdint>
#include "pc/memory.h"

namespace devices {

// Where DmaBuffer starts for the channel in DeviceConfig::dma: the page register value and
// the offset within the page (bytes on channels 0-3, words on 4-7).
extern std::uint8_t dmaPage;
extern std::uint16_t dmaOffset;

// Computes dmaPage and dmaOffset from a normalised segment:offset for `channel`.
void SetDmaAddress(pc::FarPtr buffer, std::uint16_t channel);

void ProgramDma();
void RepointDma();
void StopDma();

}  // namespace devices
