// The two 8237 DMA controllers: channels 0-3 move bytes, 4-7 words.
//
// Ports: the 8-bit controller at 00h-0Fh, the 16-bit one at C0h-DEh (every second port),
// the page registers at 80h-8Fh. A device pulls its transfers with DmaRead; the
// controller counts them down, reports terminal count and masks or re-initialises the
// channel as its mode says.
#pragma once
#include <cstddef>
#include <cstdint>

namespace pc {

// A device that takes its transfers lazily (in batches, when it gets to them) registers
// an observer. The controller calls it before every access to its ports with
// afterWrite false, so the device can first take the transfers due up to now, and after
// every write with afterWrite true, so a device waiting on a masked channel can resume.
using DmaObserver = void (*)(void* ctx, bool afterWrite);
void AddDmaObserver(DmaObserver fn, void* ctx);

// Moves up to `units` transfers (bytes on channels 0-3, little-endian words on 4-7) of
// `channel` from memory to dst, as a device asking for data one transfer after the
// other. Stops early when the channel is masked (also by a terminal count that masks
// it), disabled, or not programmed for memory-to-device transfers. Returns the number of
// transfers moved. Memory outside the machine's reads as FFh.
std::size_t DmaRead(int channel, void* dst, std::size_t units);

// A channel's registers, as a test or a debugger sees them.
struct DmaChannelView {
  std::uint16_t baseAddress = 0;
  std::uint16_t baseCount = 0;
  std::uint16_t address = 0;  // current
  std::uint16_t count = 0;    // current: transfers left - 1
  std::uint8_t page = 0;
  std::uint8_t mode = 0;
  bool masked = true;
  bool terminalCount = false;  // reached since the status register was last read
};
DmaChannelView DmaChannel(int channel);

// Power-on: all channels masked; ports registered; no observers.
void ResetDma();

}  // namespace pc
