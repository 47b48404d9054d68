/*
 * Keeps the machine's settings and host, and brings the chips and services to their power-on state
 * in one fixed sequence. A stop from outside, the time limit included, leaves the program by an
 * exception.
 */
#include "pc/machine.h"

#include <string>

#include "pc/bios.h"
#include "pc/console.h"
#include "pc/cpu.h"
#include "pc/dos.h"
#include "pc/emm386.h"
#include "pc/gf1.h"
#include "pc/himem.h"
#include "pc/i8237.h"
#include "pc/keyboard.h"
#include "pc/memory.h"
#include "pc/pic.h"
#include "pc/pit.h"
#include "pc/ports.h"
#include "pc/runtime.h"
#include "pc/sbdsp.h"

namespace pc {
namespace {

MachineConfig config;
// Borrowed, not owned: it must outlive the run.
Host* host = nullptr;

// Throws out of the event callback, so a run that reaches the time limit returns 124.
void PowerOffEvent(void*, std::uint64_t) { PowerOff(124); }

}  // namespace

void PowerOn(const MachineConfig& cfg, Host* h) {
  config = cfg;
  host = h;
  ResetTime();
  ResetMemory();
  ResetCpu();
  // Drops all port handlers, so it must precede the resets that register theirs, such as ResetPic
  // and ResetSoundBlaster.
  ResetPorts();
  ResetPic();
  ResetPit();
  ResetHeap(cfg.heapBytes);
  ResetBios();
  ResetVga();
  ResetKeyboard();
  dos::ResetDos(cfg.directory, cfg.environment);
  rt::ResetRuntime();
  con::ResetConsole();
  ResetDma();
  ResetXms(cfg.xmsKilobytes);
  ResetEms(cfg.emsPages);
  ResetSoundBlaster(cfg.blaster);
  ResetUltraSoundCard(cfg.ultrasound);
  if (cfg.powerOffAt != kNever) Schedule(cfg.powerOffAt, PowerOffEvent, nullptr);
  Sti();  // DOS hands over with interrupts enabled
}

const MachineConfig& Config() { return config; }
Host* CurrentHost() { return host; }

void PowerOff(int code) { throw PowerOffSignal{code}; }

}  // namespace pc
