// The CPU's view of interrupts: the interrupt flag, the 256-entry vector table,
// software interrupts with a register block, and far entry points.
#pragma once
#include <cstdint>

#include "pc/pic.h"

namespace pc {

// Register block passed to software interrupts and far calls (16-bit real mode view).
struct Regs {
  std::uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0, bp = 0, ds = 0, es = 0;
  bool carry = false;
  bool zero = false;

  std::uint8_t al() const { return static_cast<std::uint8_t>(ax); }
  std::uint8_t ah() const { return static_cast<std::uint8_t>(ax >> 8); }
  std::uint8_t bl() const { return static_cast<std::uint8_t>(bx); }
  std::uint8_t bh() const { return static_cast<std::uint8_t>(bx >> 8); }
  std::uint8_t dl() const { return static_cast<std::uint8_t>(dx); }
  std::uint8_t dh() const { return static_cast<std::uint8_t>(dx >> 8); }
  void set_al(std::uint8_t v) { ax = static_cast<std::uint16_t>((ax & 0xFF00) | v); }
  void set_ah(std::uint8_t v) { ax = static_cast<std::uint16_t>((ax & 0x00FF) | (v << 8)); }
  void set_bl(std::uint8_t v) { bx = static_cast<std::uint16_t>((bx & 0xFF00) | v); }
  void set_bh(std::uint8_t v) { bx = static_cast<std::uint16_t>((bx & 0x00FF) | (v << 8)); }
};

// An interrupt handler. Hardware interrupts pass a scratch register block.
using InterruptHandler = void (*)(Regs& regs);

// The vector table.
InterruptHandler GetVector(std::uint8_t vector);
void SetVector(std::uint8_t vector, InterruptHandler handler);

// INT n: calls the handler of the vector with interrupts disabled and restores the flags.
void Int(std::uint8_t vector, Regs& regs);
// Calls a handler as an interrupt (PUSHF, CLI, far call; IRET restores the flags):
// how a handler chains the previous handler of its vector.
void CallAsInterrupt(InterruptHandler handler, Regs& regs);
void CallAsInterrupt(InterruptHandler handler);

namespace detail {
inline bool interruptFlag = false;
void ServeInterrupts();
}  // namespace detail

// Takes every interrupt the PIC has ready while the interrupt flag is set.
// Called by the machine whenever time moves or the flag or the PIC changes.
inline void TakeInterrupts() {
  if (detail::interruptFlag && detail::picRequests != 0) detail::ServeInterrupts();
}

// The interrupt flag (CLI/STI) and the flags word as PUSHF/POPF see it (bit 9 = IF).
constexpr std::uint16_t kFlagIF = 0x0200;
inline void Cli() { detail::interruptFlag = false; }
inline void Sti() {
  detail::interruptFlag = true;
  TakeInterrupts();
}
inline bool InterruptsEnabled() { return detail::interruptFlag; }
inline std::uint16_t PushFlags() { return static_cast<std::uint16_t>(0x0002 | (detail::interruptFlag ? kFlagIF : 0)); }
inline void PopFlags(std::uint16_t flags) {
  detail::interruptFlag = (flags & kFlagIF) != 0;
  TakeInterrupts();
}

// Far entry points of resident drivers (the XMS driver's entry, for example):
// a procedure registered under a segment:offset and reached by a far call.
using FarProcedure = void (*)(Regs& regs);
void RegisterFarEntry(std::uint16_t seg, std::uint16_t off, FarProcedure proc);
// A far call; a call to an address where nothing is registered does nothing.
void FarCall(std::uint16_t seg, std::uint16_t off, Regs& regs);

// Power-on state: IF clear, every vector the default handler, no far entries.
void ResetCpu();

}  // namespace pc
