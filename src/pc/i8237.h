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

// What a channel tells the device that uses it.
enum class DmaEvent : std::uint8_t {
  // The program is about to read or write the channel's registers, or those it shares
  // with the other channels of its controller: a device that takes its transfers in
  // batches first takes those due up to now.
  Access,
  // The channel can transfer again after a write (unmasked, set to memory-to-device
  // transfers, or its controller enabled): a device waiting for data goes on.
  Unmasked,
  // The channel can no longer transfer: masked, set otherwise or disabled by a write, or
  // masked by its own terminal count.
  Masked,
  // The count went past 0 during a transfer; the channel re-initialises (auto-init) or
  // masks itself (then Masked follows).
  TerminalCount,
};
using DmaListener = void (*)(void* ctx, int channel, DmaEvent event);
// The device on `channel` (0-7) hears its events; one listener a channel, a later one
// replaces it.
void ListenToDmaChannel(int channel, DmaListener listener, void* ctx);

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

// Power-on: all channels masked; ports registered; no listeners.
void ResetDma();

}  // namespace pc
