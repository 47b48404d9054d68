#include "pc/cpu.h"

#include <map>
#include <utility>

#include "pc/pic.h"
#include "pc/ports.h"

namespace pc {
namespace {

using detail::interruptFlag;
InterruptHandler vectors[256];
std::map<std::pair<std::uint16_t, std::uint16_t>, FarProcedure> farEntries;

// A hardware vector without a handler of its own still ends its interrupt, as the
// BIOS's default handlers do, so an unexpected line cannot block lower priorities.
void DefaultHandler(Regs&) {}

void DefaultMasterIrq(Regs&) { Out8(0x20, 0x20); }

void DefaultSlaveIrq(Regs&) {
  Out8(0xA0, 0x20);
  Out8(0x20, 0x20);
}

// Runs one handler as the CPU does for an interrupt: flags pushed, IF cleared, IRET.
void Deliver(InterruptHandler handler, Regs& regs) {
  bool saved = interruptFlag;
  interruptFlag = false;
  if (handler != nullptr) handler(regs);
  interruptFlag = saved;
}

}  // namespace

InterruptHandler GetVector(std::uint8_t vector) { return vectors[vector]; }
void SetVector(std::uint8_t vector, InterruptHandler handler) { vectors[vector] = handler; }

void Int(std::uint8_t vector, Regs& regs) { CallAsInterrupt(vectors[vector], regs); }

void CallAsInterrupt(InterruptHandler handler, Regs& regs) {
  Deliver(handler, regs);
  if (interruptFlag) TakeInterrupts();
}

void CallAsInterrupt(InterruptHandler handler) {
  Regs regs;
  CallAsInterrupt(handler, regs);
}

void detail::ServeInterrupts() {
  while (interruptFlag) {
    int vector = AcknowledgeInterrupt();
    if (vector < 0) return;
    Regs regs;
    Deliver(vectors[vector], regs);
  }
}

void RegisterFarEntry(std::uint16_t seg, std::uint16_t off, FarProcedure proc) {
  farEntries[{seg, off}] = proc;
}

void FarCall(std::uint16_t seg, std::uint16_t off, Regs& regs) {
  auto it = farEntries.find({seg, off});
  if (it != farEntries.end()) it->second(regs);
}

void ResetCpu() {
  interruptFlag = false;
  for (int v = 0; v < 256; ++v) vectors[v] = DefaultHandler;
  for (int v = 0x08; v <= 0x0F; ++v) vectors[v] = DefaultMasterIrq;
  for (int v = 0x70; v <= 0x77; ++v) vectors[v] = DefaultSlaveIrq;
  farEntries.clear();
}

}  // namespace pc
