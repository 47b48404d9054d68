// The I/O port bus. Each access costs a little emulated time and is a point where due
// events fire and interrupts are taken.
#pragma once
#include <cstddef>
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

// A chip's handler for a run of loads of its memory (OutRun): bytes `count`, byte i
// stored as the driver's accesses for it would store it (`address + i` set in the chip's
// address register, data[i] written to its data port `port`), the registers left as the
// last byte's accesses leave them. It returns false to refuse the run; nothing is stored.
using PortWriteRun = bool (*)(void* ctx, std::uint16_t port, std::uint32_t address, const std::uint8_t* data,
                              std::size_t count);
// Gives a registered data port its run handler (the port keeps its context).
void RegisterPortRun(std::uint16_t port, PortWriteRun run);

// A run of loads of a chip's memory through its ports, as a driver makes them where the
// card does not advance its address itself: for byte i, `accessesPerByte` port accesses
// that set the address `address + i` and write data[i] to `port`. The bus takes at once
// the bytes whose accesses all come before the next due event while no interrupt is
// waiting to be taken (so that nothing else can happen among them), if the chip's
// handler takes them, and moves time on by their accesses. It returns how many bytes it
// took; at 0 the caller makes the next byte's accesses itself and calls again after it.
std::size_t OutRun(std::uint16_t port, std::uint32_t address, const std::uint8_t* data, std::size_t count,
                   int accessesPerByte);
void ResetPorts();

}  // namespace pc
