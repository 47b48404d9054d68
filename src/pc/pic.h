// The 8259 pair: master at 20h/21h (IRQ 0-7, vectors 08h-0Fh), slave at A0h/A1h
// (IRQ 8-15, vectors 70h-77h) cascaded on master line 2.
#pragma once
#include <cstdint>

namespace pc {

namespace detail {
// Both controllers' waiting requests (master low byte, slave high): while none waits, the
// CPU has nothing to arbitrate.
inline std::uint16_t picRequests = 0;
}  // namespace detail

// A device raises its line (edge): the request waits until it is served.
void RaiseIrq(int line);
// Moves the highest-priority request that may be served now (unmasked, no line of equal
// or higher priority in service) into service and returns its vector, or -1.
int AcknowledgeInterrupt();

std::uint8_t PicMask(bool slave);
std::uint8_t PicInService(bool slave);

// Power-on: lines 0, 1 and 2 unmasked, nothing pending or in service; ports registered.
void ResetPic();

}  // namespace pc
