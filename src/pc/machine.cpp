/*
 * Brings the whole machine to its starting state and passes its traces and audio to the host, if
 * there is one. PowerOn stores the settings and host first, then resets the modules one after
 * another. PowerOff ends a run by throwing, so the stack unwinds from wherever the call was made.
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
Host* host = nullptr;

void PowerOffEvent(void*, std::uint64_t) { PowerOff(124); }

}  // namespace

void PowerOn(const MachineConfig& cfg, Host* h) {
  config = cfg;
  host = h;
  // The order matters: the keyboard and DMA resets register ports and the XMS reset hooks an
  // interrupt vector, so they follow the resets of ports and processor.
  ResetTime();
  ResetMemory();
  ResetCpu();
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

void Trace(std::string_view event) {
  if (host != nullptr) host->OnTrace(Now(), event);
}

void WriteAudio(const AudioBlock& block) {
  if (host != nullptr && block.frames > 0) host->OnAudio(block);
}

double ExactRate(const AudioBlock& block) {
  // A zero in either part means no exact ratio is given, and also keeps the division below from
  // dividing by zero.
  if (block.rateNumerator == 0 || block.rateDenominator == 0) return block.rate;
  return static_cast<double>(block.rateNumerator) / static_cast<double>(block.rateDenominator);
}

std::size_t BytesPerFrame(SampleFormat format) {
  switch (format) {
    case SampleFormat::U8Mono: return 1;
    case SampleFormat::S16Mono: return 2;
    case SampleFormat::S16Stereo: return 4;
    case SampleFormat::F32Stereo: return 8;
  }
  // Reached only by a value outside the enumeration.
  return 0;
}

}  // namespace pc
