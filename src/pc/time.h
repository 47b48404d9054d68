// Emulated time and its event queue.
//
// Time moves only when the program waits or touches the hardware. Whenever it moves,
// the events that fall due fire in time order (ties in the order they were scheduled),
// and after each one the CPU takes the interrupts that the PIC lets through.
#pragma once
#include <cstdint>
#include <limits>

#include "pc/cpu.h"

namespace pc {

using Nanos = std::int64_t;  // emulated nanoseconds since power-on
constexpr Nanos kMicrosecond = 1'000;
constexpr Nanos kMillisecond = 1'000'000;
constexpr Nanos kSecond = 1'000'000'000;
constexpr Nanos kNever = std::numeric_limits<Nanos>::max();

// An event callback gets its context pointer and the argument it was scheduled with.
using EventFn = void (*)(void* ctx, std::uint64_t arg);
using EventId = std::uint64_t;  // 0 is never a valid id

// The clock and the earliest event's time live here so that moving time between two
// events (every port access) is a few inline instructions.
namespace detail {
inline Nanos now = 0;
inline Nanos nextEvent = kNever;
void FireDueEvents(Nanos when);
}  // namespace detail

inline Nanos Now() { return detail::now; }

// Schedules fn at `when` (clamped to Now()); returns an id for Cancel.
EventId Schedule(Nanos when, EventFn fn, void* ctx, std::uint64_t arg = 0);
// Removes a pending event; an id that already fired or was cancelled is ignored.
void Cancel(EventId id);
// Time of the earliest pending event, or kNever.
inline Nanos NextEventTime() { return detail::nextEvent; }

// Moves time forward, firing due events (and the interrupts they raise) on the way.
inline void AdvanceTo(Nanos when) {
  if (detail::nextEvent <= when) detail::FireDueEvents(when);
  if (detail::now < when) detail::now = when;
  TakeInterrupts();  // a request raised outside an event is taken at the next step too
}
inline void Advance(Nanos duration) { AdvanceTo(detail::now + duration); }

// One step of a busy-wait loop on memory: moves time to the next event, at most 1 ms.
void Idle();

// Clears the queue and sets time to 0 (power-on).
void ResetTime();

}  // namespace pc
