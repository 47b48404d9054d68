#include "pc/ports.h"

#include <array>

#include "pc/cpu.h"

namespace pc {
namespace {

struct PortEntry {
  PortRead read = nullptr;
  PortWrite write = nullptr;
  void* ctx = nullptr;
  unsigned flags = kPortPlain;
};

std::array<PortEntry, 65536> ports;

// Status-poll detection: the same event-driven port read again with the same result.
constexpr int kPollRepeatsBeforeSkip = 4;
int lastPolledPort = -1;
std::uint8_t lastPolledValue = 0;
int pollRepeats = 0;

}  // namespace

std::uint8_t In8(std::uint16_t port) {
  Advance(kPortAccessCost);
  const PortEntry& entry = ports[port];
  std::uint8_t value = entry.read != nullptr ? entry.read(entry.ctx, port) : 0xFF;
  if ((entry.flags & kPortEventDriven) == 0) {
    lastPolledPort = -1;
    return value;
  }
  if (port == lastPolledPort && value == lastPolledValue) {
    if (++pollRepeats >= kPollRepeatsBeforeSkip) {
      // Nothing can change this value before the next event: go there directly.
      pollRepeats = 0;
      Nanos next = NextEventTime();
      if (next != kNever) AdvanceTo(next);
    }
  } else {
    lastPolledPort = port;
    lastPolledValue = value;
    pollRepeats = 0;
  }
  return value;
}

void Out8(std::uint16_t port, std::uint8_t value) {
  Advance(kPortAccessCost);
  lastPolledPort = -1;
  const PortEntry& entry = ports[port];
  if (entry.write != nullptr) entry.write(entry.ctx, port, value);
  TakeInterrupts();
}

std::uint16_t In16(std::uint16_t port) {
  std::uint8_t lo = In8(port);
  std::uint8_t hi = In8(static_cast<std::uint16_t>(port + 1));
  return static_cast<std::uint16_t>(lo | (hi << 8));
}

void Out16(std::uint16_t port, std::uint16_t value) {
  Out8(port, static_cast<std::uint8_t>(value));
  Out8(static_cast<std::uint16_t>(port + 1), static_cast<std::uint8_t>(value >> 8));
}

void RegisterPorts(std::uint16_t first, std::uint16_t count, PortRead read, PortWrite write,
                   void* ctx, unsigned flags) {
  for (std::uint32_t p = first; p < std::uint32_t{first} + count && p < 65536; ++p) {
    ports[p] = PortEntry{read, write, ctx, flags};
  }
}

void ResetPorts() {
  ports.fill(PortEntry{});
  lastPolledPort = -1;
  pollRepeats = 0;
}

}  // namespace pc
