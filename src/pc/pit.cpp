/*
 * Models the timer's channel 0 without counting clocks: it stores a divisor and the moment it was
 * loaded, and works out edges and the current count from emulated time. Port writes gather a
 * divisor for Load, which schedules Fire; each Fire raises IRQ 0 and schedules the next edge.
 */
#include "pc/pit.h"

#include "pc/pic.h"
#include "pc/ports.h"

namespace pc {
namespace {

struct Channel0 {
  std::uint32_t divisor = 65536;
  Nanos loadedAt = 0;        // the moment the divisor took effect
  std::uint64_t fired = 0;   // IRQ 0 edges since then
  EventId event = 0;
  // Programming state of port 40h.
  std::uint8_t accessMode = 3;  // 1 low only, 2 high only, 3 low then high
  bool highNext = false;
  std::uint8_t lowByte = 0;
  bool latched = false;
  std::uint16_t latch = 0;
  bool latchHighNext = false;
};

Channel0 ch;

// Exact time of the n-th edge after the load: n * divisor / clock seconds.
Nanos EdgeTime(std::uint64_t n) {
  // Counting from the load keeps the rounding of one edge out of the next. Whole seconds are split
  // off so that the products stay within 64 bits. With divisor 65536, edge 1 falls 54,925,401 ns
  // after the load.
  std::uint64_t clocks = n * ch.divisor;
  std::uint64_t whole = clocks / kPitClockHz;
  std::uint64_t part = clocks % kPitClockHz;
  return ch.loadedAt + static_cast<Nanos>(whole * 1'000'000'000u + part * 1'000'000'000u / kPitClockHz);
}

void Fire(void*, std::uint64_t);

void ScheduleNext() {
  ch.event = Schedule(EdgeTime(ch.fired + 1), Fire, nullptr);
}

void Fire(void*, std::uint64_t) {
  ++ch.fired;
  RaiseIrq(0);
  ScheduleNext();
}

void Load(std::uint32_t divisor) {
  // The pending edge belongs to the old divisor; left scheduled, it would start a second chain of
  // edges.
  Cancel(ch.event);
  ch.divisor = divisor == 0 ? 65536 : divisor;
  ch.loadedAt = Now();
  ch.fired = 0;
  ScheduleNext();
}

std::uint16_t CurrentCount() {
  Nanos since = Now() - ch.loadedAt;
  auto elapsed = static_cast<std::uint64_t>(since);
  std::uint64_t clocks = elapsed / 1'000'000'000u * kPitClockHz + elapsed % 1'000'000'000u * kPitClockHz / 1'000'000'000u;
  std::uint32_t into = static_cast<std::uint32_t>(clocks % ch.divisor);
  // Runs from the divisor down to 1: with divisor 1000, 2300 clocks leave 300 into the period, so
  // 700. A count of 65536 reads as 0.
  return static_cast<std::uint16_t>(ch.divisor - into);
}

std::uint8_t ReadPort(void*, std::uint16_t port) {
  if (port != 0x40) return 0xFF;
  std::uint16_t value = ch.latched ? ch.latch : CurrentCount();
  std::uint8_t out;
  if (!ch.latchHighNext) {
    out = static_cast<std::uint8_t>(value);
    ch.latchHighNext = true;
  } else {
    out = static_cast<std::uint8_t>(value >> 8);
    ch.latchHighNext = false;
    ch.latched = false;
  }
  return out;
}

void WritePort(void*, std::uint16_t port, std::uint8_t value) {
  if (port == 0x43) {
    if ((value >> 6) != 0) return;  // only channel 0 exists here
    std::uint8_t access = (value >> 4) & 3;
    if (access == 0) {  // counter latch
      ch.latch = CurrentCount();
      ch.latched = true;
      ch.latchHighNext = false;
      return;
    }
    ch.accessMode = access;
    ch.highNext = false;
    return;
  }
  if (port != 0x40) return;
  switch (ch.accessMode) {
    case 1: Load(value); break;
    case 2: Load(std::uint32_t{value} << 8); break;
    default:
      if (!ch.highNext) {
        ch.lowByte = value;
        ch.highNext = true;
      } else {
        ch.highNext = false;
        // Only the second byte loads: A9h then 04h give 1193, about 1000 Hz.
        Load(ch.lowByte | (std::uint32_t{value} << 8));
      }
  }
}

}  // namespace

std::uint32_t PitDivisor() { return ch.divisor; }

void ResetPit() {
  ch = Channel0{};
  RegisterPorts(0x40, 4, ReadPort, WritePort, nullptr);
  Load(65536);
}

}  // namespace pc
