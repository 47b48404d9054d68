#include "pc/machine.h"

#include <cctype>
#include <cstdlib>
#include <string>

#include "pc/bios.h"
#include "pc/console.h"
#include "pc/cpu.h"
#include "pc/dma.h"
#include "pc/dos.h"
#include "pc/ems.h"
#include "pc/gf1.h"
#include "pc/keyboard.h"
#include "pc/memory.h"
#include "pc/pic.h"
#include "pc/pit.h"
#include "pc/ports.h"
#include "pc/runtime.h"
#include "pc/soundblaster.h"
#include "pc/xms.h"

namespace pc {
namespace {

MachineConfig config;
Host* host = nullptr;

void PowerOffEvent(void*, std::uint64_t) { PowerOff(124); }

// Reads the number right after the first occurrence of `letter` (digits in `base`).
bool Field(std::string_view value, char letter, int base, unsigned& out) {
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(value[i])) != letter) continue;
    if (i > 0 && value[i - 1] != ' ' && value[i - 1] != '\t') continue;
    std::string digits;
    for (std::size_t j = i + 1; j < value.size() && std::isxdigit(static_cast<unsigned char>(value[j])); ++j) {
      digits += value[j];
    }
    if (digits.empty() || digits.size() > 4) return false;
    char* end = nullptr;
    unsigned long n = std::strtoul(digits.c_str(), &end, base);
    if (*end != '\0') return false;
    out = static_cast<unsigned>(n);
    return true;
  }
  return false;
}

}  // namespace

BlasterCard BlasterCardFromEnv(std::string_view value) {
  BlasterCard card;
  unsigned port = 0, irq = 0, dma8 = 0, dma16 = 0, type = 0;
  if (!Field(value, 'A', 16, port) || port < 0x210 || port > 0x280 || (port & 0xF) != 0) return card;
  if (!Field(value, 'I', 10, irq) || irq < 2 || irq > 15) return card;
  if (!Field(value, 'D', 10, dma8) || dma8 > 3) return card;
  if (!Field(value, 'T', 10, type)) type = 1;
  if (Field(value, 'H', 10, dma16)) {
    if (dma16 < 4 || dma16 > 7) dma16 = 5;
  } else {
    dma16 = 5;
  }
  card.present = true;
  card.port = static_cast<std::uint16_t>(port);
  card.irq = static_cast<std::uint8_t>(irq);
  card.dma8 = static_cast<std::uint8_t>(dma8);
  card.dma16 = static_cast<std::uint8_t>(dma16);
  card.type = static_cast<std::uint8_t>(type);
  return card;
}

UltraSoundCard UltraSoundCardFromEnv(std::string_view value) {
  UltraSoundCard card;
  std::string s(value);
  std::vector<std::string> fields;
  std::size_t start = 0;
  while (true) {
    std::size_t comma = s.find(',', start);
    fields.push_back(s.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  char* end = nullptr;
  unsigned long port = std::strtoul(fields[0].c_str(), &end, 16);
  if (fields[0].empty() || *end != '\0' || port < 0x210 || port > 0x270 || (port & 0xF) != 0) return card;
  card.present = true;
  card.port = static_cast<std::uint16_t>(port);
  card.irq = 0;
  if (fields.size() >= 4) {
    unsigned long irq = std::strtoul(fields[3].c_str(), &end, 10);
    if (!fields[3].empty() && *end == '\0' && irq <= 15) card.irq = static_cast<std::uint8_t>(irq);
  }
  return card;
}

void PowerOn(const MachineConfig& cfg, Host* h) {
  config = cfg;
  host = h;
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
  return 0;
}

}  // namespace pc
