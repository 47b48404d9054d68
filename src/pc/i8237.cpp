/*
 * Keeps the registers of both controllers and lets devices pull data from memory through them. A
 * write to a controller register runs in a fixed order: listeners of the channels concerned hear
 * Access, the register changes, then channels whose readiness changed hear Unmasked or Masked. On
 * the other path a device calls DmaRead, which advances the channel's address and count and, at
 * terminal count, reloads or masks it. Registers and listeners are shared file-wide state.
 * ResetDma drops the listeners, so devices must register after it.
 */
#include "pc/i8237.h"

#include <algorithm>
#include <array>

#include "pc/memory.h"
#include "pc/ports.h"

namespace pc {
namespace {

// The base pair keeps what the program wrote, for auto-init to reload; address and count are the
// live pair that DmaRead advances. A count of n stands for n + 1 transfers.
struct Channel {
  std::uint16_t baseAddress = 0;
  std::uint16_t baseCount = 0;
  std::uint16_t address = 0;
  std::uint16_t count = 0;
  std::uint8_t mode = 0;
  bool masked = true;
};

struct Controller {
  Channel channels[4];
  // One flip-flop serves all four channels, for reads as well as writes, so a lone byte access
  // shifts the meaning of the next one on any channel.
  bool highByteNext = false;  // the byte flip-flop
  std::uint8_t command = 0;
  std::uint8_t status = 0;    // bits 0-3: terminal count reached
  std::uint8_t request = 0;
};

Controller controllers[2];
std::array<std::uint8_t, 16> pageRegisters{};  // ports 80h-8Fh
struct Listener {
  DmaListener listener = nullptr;
  void* ctx = nullptr;
};
Listener listeners[8];

// Page register port of each channel, minus 80h.
constexpr std::uint8_t kPagePort[8] = {0x7, 0x3, 0x1, 0x2, 0xF, 0xB, 0x9, 0xA};

constexpr std::uint8_t kModeAutoInit = 0x10;
constexpr std::uint8_t kModeDecrement = 0x20;
constexpr std::uint8_t kTransferMask = 0x0C;
constexpr std::uint8_t kTransferRead = 0x08;  // memory to device
constexpr std::uint8_t kCommandDisable = 0x04;

// The channels a register concerns, one bit each (bit n: channel n of the controller):
// a channel's address, count, mode, mask or request, or all four for the registers they
// share (command, status, flip-flop, master clear, the masks of all).
std::uint8_t ChannelsOf(unsigned r, std::uint8_t value, bool write) {
  if (r < 8) return static_cast<std::uint8_t>(1u << (r / 2));
  if (write && (r == 9 || r == 10 || r == 11)) return static_cast<std::uint8_t>(1u << (value & 3));
  return 0x0F;
}

void Tell(int channel, DmaEvent event) {
  const Listener& l = listeners[channel];
  if (l.listener != nullptr) l.listener(l.ctx, channel, event);
}

// All three conditions matter, so setting a mode or enabling the controller can make a channel
// ready just as unmasking does.
bool CanTransfer(const Controller& c, const Channel& ch) {
  return !ch.masked && (c.command & kCommandDisable) == 0 && (ch.mode & kTransferMask) == kTransferRead;
}

// Which of the controller's channels can transfer, one bit each.
std::uint8_t Ready(const Controller& c) {
  std::uint8_t ready = 0;
  for (unsigned i = 0; i < 4; ++i) ready = static_cast<std::uint8_t>(ready | (CanTransfer(c, c.channels[i]) << i));
  return ready;
}

void TellAccess(int first, std::uint8_t channels) {
  for (int i = 0; i < 4; ++i) {
    if ((channels >> i) & 1) Tell(first + i, DmaEvent::Access);
  }
}

// After a write: the channels whose readiness it changed hear of it.
void TellChanges(const Controller& c, int first, std::uint8_t readyBefore) {
  // Compared with the state before the write: going from 0010b to 0100b, channel 1 hears Masked
  // and channel 2 Unmasked, while an unchanged channel hears nothing.
  const std::uint8_t ready = Ready(c);
  for (int i = 0; i < 4; ++i) {
    const bool was = (readyBefore >> i) & 1;
    const bool is = (ready >> i) & 1;
    if (was != is) Tell(first + i, is ? DmaEvent::Unmasked : DmaEvent::Masked);
  }
}

// A 16-bit register through the flip-flop: low byte first.
void WriteHalf(Controller& c, std::uint16_t& reg, std::uint8_t value) {
  if (!c.highByteNext) {
    reg = static_cast<std::uint16_t>((reg & 0xFF00) | value);
  } else {
    reg = static_cast<std::uint16_t>((reg & 0x00FF) | (value << 8));
  }
  c.highByteNext = !c.highByteNext;
}

std::uint8_t ReadHalf(Controller& c, std::uint16_t reg) {
  std::uint8_t value = static_cast<std::uint8_t>(c.highByteNext ? reg >> 8 : reg);
  c.highByteNext = !c.highByteNext;
  return value;
}

// Addresses, counts and modes survive, but each channel must be unmasked again before it can
// transfer.
void MasterClear(Controller& c) {
  for (Channel& ch : c.channels) ch.masked = true;
  c.highByteNext = false;
  c.command = 0;
  c.status = 0;
  c.request = 0;
}

// Register r (0..15) of a controller, as the 8-bit controller numbers them.
void WriteRegister(Controller& c, unsigned r, std::uint8_t value) {
  if (r < 8) {
    Channel& ch = c.channels[r / 2];
    if ((r & 1) == 0) {
      // The write sets base and current at once.
      WriteHalf(c, ch.baseAddress, value);
      ch.address = ch.baseAddress;
    } else {
      WriteHalf(c, ch.baseCount, value);
      ch.count = ch.baseCount;
    }
    return;
  }
  switch (r) {
    case 8: c.command = value; break;
    case 9:
      if (value & 4) {
        // Request bits are merely stored for the status read; they start no transfer and play no
        // part in CanTransfer.
        c.request = static_cast<std::uint8_t>(c.request | (1u << (value & 3)));
      } else {
        c.request = static_cast<std::uint8_t>(c.request & ~(1u << (value & 3)));
      }
      break;
    case 10: c.channels[value & 3].masked = (value & 4) != 0; break;
    case 11: c.channels[value & 3].mode = value; break;
    case 12: c.highByteNext = false; break;
    case 13: MasterClear(c); break;
    case 14:
      for (Channel& ch : c.channels) ch.masked = false;
      break;
    case 15:
      for (int i = 0; i < 4; ++i) c.channels[i].masked = (value >> i) & 1;
      break;
    default: break;
  }
}

std::uint8_t ReadRegister(Controller& c, unsigned r) {
  if (r < 8) {
    const Channel& ch = c.channels[r / 2];
    return ReadHalf(c, (r & 1) == 0 ? ch.address : ch.count);
  }
  if (r == 8) {
    // Status: terminal counts since the last read (cleared by reading), requests.
    std::uint8_t value = static_cast<std::uint8_t>((c.status & 0x0F) | (c.request << 4));
    c.status = static_cast<std::uint8_t>(c.status & 0xF0);
    return value;
  }
  if (r == 15) {
    // The upper half reads as ones: with channels 0 and 2 masked the result is F5h.
    std::uint8_t mask = 0xF0;
    for (int i = 0; i < 4; ++i) mask = static_cast<std::uint8_t>(mask | (c.channels[i].masked << i));
    return mask;
  }
  return 0xFF;
}

std::uint8_t Read(int index, unsigned r) {
  // Told first, so that a device working in batches can catch up before the address or count is
  // read.
  TellAccess(index * 4, ChannelsOf(r, 0, false));
  return ReadRegister(controllers[index], r);
}

void Write(int index, unsigned r, std::uint8_t value) {
  Controller& c = controllers[index];
  TellAccess(index * 4, ChannelsOf(r, value, true));
  // Taken after the Access call, because a listener may call DmaRead there and reach terminal
  // count, which masks the channel and reports it. A snapshot from before the call would make
  // TellChanges report that same change again.
  const std::uint8_t ready = Ready(c);
  WriteRegister(c, r, value);
  TellChanges(c, index * 4, ready);
}

std::uint8_t ReadLow(void*, std::uint16_t port) { return Read(0, port & 0x0F); }
void WriteLow(void*, std::uint16_t port, std::uint8_t value) { Write(0, port & 0x0F, value); }

std::uint8_t ReadHigh(void*, std::uint16_t port) {
  if (port & 1) return 0xFF;
  // Registers sit on the even ports: D4h gives (D4h - C0h) / 2 = 10, the single-channel mask
  // register.
  return Read(1, (port - 0xC0u) / 2);
}

void WriteHigh(void*, std::uint16_t port, std::uint8_t value) {
  if (port & 1) return;
  Write(1, (port - 0xC0u) / 2, value);
}

std::uint8_t ReadPage(void*, std::uint16_t port) { return pageRegisters[port & 0x0F]; }

// The channel whose page register is at 80h + index (-1 for the unused ones).
int ChannelOfPage(unsigned index) {
  for (int channel = 0; channel < 8; ++channel) {
    if (kPagePort[channel] == index) return channel;
  }
  return -1;
}

void WritePage(void*, std::uint16_t port, std::uint8_t value) {
  const int channel = ChannelOfPage(port & 0x0F);
  // The page does not affect readiness, so Access is the one event sent, and it goes out while the
  // old page still applies to transfers already due.
  if (channel >= 0) Tell(channel, DmaEvent::Access);
  pageRegisters[port & 0x0F] = value;
}

std::uint8_t MemoryByte(std::uint32_t physical) {
  return physical < kMemorySize ? Peek8(physical) : 0xFF;
}

}  // namespace

void ListenToDmaChannel(int channel, DmaListener listener, void* ctx) {
  if (channel >= 0 && channel < 8) listeners[channel] = Listener{listener, ctx};
}

std::size_t DmaRead(int channel, void* dst, std::size_t units) {
  if (channel < 0 || channel > 7) return 0;
  Controller& c = controllers[channel / 4];
  Channel& ch = c.channels[channel & 3];
  if (c.command & kCommandDisable) return 0;
  if ((ch.mode & kTransferMask) != kTransferRead) return 0;
  const bool words = channel >= 4;
  const std::uint8_t page = pageRegisters[kPagePort[channel]];
  auto* out = static_cast<std::uint8_t*>(dst);
  std::size_t moved = 0;
  while (moved < units && !ch.masked) {
    // A count of 0 is left to the single-transfer path below, so terminal count is handled in one
    // place.
    if ((ch.mode & kModeDecrement) == 0 && ch.count != 0) {
      // Upward runs that end before terminal count and before the page wraps move as one block.
      std::size_t run = std::min<std::size_t>({units - moved, ch.count, std::size_t{0x10000} - ch.address});
      const std::uint32_t bytes = words ? 2u : 1u;
      // On word channels the shifted address supplies bit 16, so the page's lowest bit is dropped:
      // page 05h with address 9000h is 40000h + 12000h = 52000h.
      const std::uint32_t physical = words ? (std::uint32_t{page & 0xFEu} << 16) + (std::uint32_t{ch.address} << 1)
                                           : (std::uint32_t{page} << 16) + ch.address;
      // A run reaching past the end of memory goes one transfer at a time instead, so that
      // MemoryByte can give FFh for the part outside.
      if (physical + run * bytes <= kMemorySize) {
        CopyFromMemory(out + moved * bytes, physical, run * bytes);
        moved += run;
        ch.address = static_cast<std::uint16_t>(ch.address + run);
        ch.count = static_cast<std::uint16_t>(ch.count - run);
        continue;
      }
    }
    // The address wraps inside the page: 64 KB of bytes, or 128 KB of words.
    if (words) {
      std::uint32_t physical = (std::uint32_t{page & 0xFEu} << 16) + (std::uint32_t{ch.address} << 1);
      out[2 * moved] = MemoryByte(physical);
      out[2 * moved + 1] = MemoryByte(physical + 1);
    } else {
      out[moved] = MemoryByte((std::uint32_t{page} << 16) + ch.address);
    }
    ++moved;
    ch.address = static_cast<std::uint16_t>((ch.mode & kModeDecrement) ? ch.address - 1 : ch.address + 1);
    // Tested before it is decremented: the transfer made at count 0 is the last, and the count
    // wraps to FFFFh.
    if (ch.count-- == 0) {
      // Terminal count: re-initialise, or mask the channel.
      c.status = static_cast<std::uint8_t>(c.status | (1u << (channel & 3)));
      // Sent before the reload or the mask, so a listener that looks at the channel now finds the
      // count at FFFFh and the channel still unmasked.
      Tell(channel, DmaEvent::TerminalCount);
      if (ch.mode & kModeAutoInit) {
        ch.address = ch.baseAddress;
        ch.count = ch.baseCount;
      } else {
        ch.masked = true;
        Tell(channel, DmaEvent::Masked);
      }
    }
  }
  return moved;
}

DmaChannelView DmaChannel(int channel) {
  DmaChannelView view;
  if (channel < 0 || channel > 7) return view;
  // The fields are read directly: no Access is sent, and the flip-flop and terminal-count bits
  // stay as they are.
  const Controller& c = controllers[channel / 4];
  const Channel& ch = c.channels[channel & 3];
  view.baseAddress = ch.baseAddress;
  view.baseCount = ch.baseCount;
  view.address = ch.address;
  view.count = ch.count;
  view.page = pageRegisters[kPagePort[channel]];
  view.mode = ch.mode;
  view.masked = ch.masked;
  view.terminalCount = (c.status >> (channel & 3)) & 1;
  return view;
}

void ResetDma() {
  for (Controller& c : controllers) {
    c = Controller{};
    MasterClear(c);
  }
  pageRegisters.fill(0);
  for (Listener& l : listeners) l = Listener{};
  RegisterPorts(0x00, 0x10, ReadLow, WriteLow, nullptr);
  RegisterPorts(0xC0, 0x20, ReadHigh, WriteHigh, nullptr);
  RegisterPorts(0x80, 0x10, ReadPage, WritePage, nullptr);
}

}  // namespace pc
