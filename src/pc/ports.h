// The I/O port bus. Each access costs a little emulated time and is a point where due
// events fire and interrupts are taken.
#pragma once
#include <cstdint>
#include "pc/time.h"

namespace pc {

constexpr Nanos kPortAccessCost = 1 * kMicrosecond;  // an ISA bus cycle, roughly

std::uint8_t In8(std::uint16_t port);
void Out8(std::uint16_t port, std::uint8_t value);
std::uint16_t In16(std::uint16_t port);  // low byte from port, high byte from port + 1
void Out16(std::uint16_t port, std::uint16_t value);

// A chip's port handlers. A read of a port nobody claims gives FFh; a write is dropped.
using PortRead = std::uint8_t (*)(void* ctx, std::uint16_t port);
using PortWrite = void (*)(void* ctx, std::uint16_t port, std::uint8_t value);

// Flags of a port range.
enum PortFlags : unsigned {
  kPortPlain = 0,
  // The value read changes only when an event fires. Repeated identical reads of such a
  // port (a status poll) let the bus skip ahead to the next event instead of spinning.
  kPortEventDriven = 1,
};

void RegisterPorts(std::uint16_t first, std::uint16_t count, PortRead read, PortWrite write,
                   void* ctx, unsigned flags = kPortPlain);
void ResetPorts();

}  // namespace pc
