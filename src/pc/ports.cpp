#include "pc/ports.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "pc/cpu.h"

namespace pc {
namespace {

struct PortEntry {
  PortRead read = nullptr;
  PortWrite write = nullptr;
  void* ctx = nullptr;
  unsigned flags = kPortPlain;
  PortWriteRun run = nullptr;
};

std::array<PortEntry, 65536> ports;
// The ranges given handlers since the last reset: a reset clears only these, so that a
// power-on does not touch the whole table (two megabytes) for a few ports.
std::vector<std::pair<std::uint32_t, std::uint32_t>> registered;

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
  const std::uint32_t end = std::min<std::uint32_t>(std::uint32_t{first} + count, 65536);
  for (std::uint32_t p = first; p < end; ++p) ports[p] = PortEntry{read, write, ctx, flags};
  registered.emplace_back(first, end);
}

void RegisterPortRun(std::uint16_t port, PortWriteRun run) { ports[port].run = run; }

std::size_t OutRun(std::uint16_t port, std::uint32_t address, const std::uint8_t* data, std::size_t count,
                   int accessesPerByte) {
  const PortEntry& entry = ports[port];
  if (entry.run == nullptr || count == 0 || accessesPerByte < 1) return 0;
  // A request the flag lets through would be taken among the first byte's accesses.
  if (InterruptsEnabled() && detail::picRequests != 0) return 0;
  const Nanos perByte = accessesPerByte * kPortAccessCost;
  std::size_t n = count;
  if (NextEventTime() != kNever) {
    // The last access of the run comes before the next event.
    const Nanos room = NextEventTime() - Now() - 1;
    if (room < perByte) return 0;
    n = std::min<std::size_t>(count, static_cast<std::size_t>(room / perByte));
  }
  if (!entry.run(entry.ctx, port, address, data, n)) return 0;
  lastPolledPort = -1;
  Advance(static_cast<Nanos>(n) * perByte);
  return n;
}

void ResetPorts() {
  for (const auto& [first, end] : registered) {
    for (std::uint32_t p = first; p < end; ++p) ports[p] = PortEntry{};
  }
  registered.clear();
  lastPolledPort = -1;
  pollRepeats = 0;
}

}  // namespace pc
