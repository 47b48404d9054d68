#include "pc/sbdsp.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <deque>
#include <vector>

#include "pc/audio.h"
#include "pc/i8237.h"
#include "pc/pic.h"
#include "pc/ports.h"
#include "pc/time.h"

namespace pc {
namespace {

// One DMA output block (or a chain of them, when auto-initialised).
struct Output {
  bool active = false;
  bool paused = false;
  bool stalled = false;      // the channel gave nothing: the card waits for it
  bool sixteenBit = false;   // 16-bit samples on the 16-bit channel
  bool signedData = false;
  bool stereo = false;
  bool autoInit = false;
  bool exitAutoInit = false; // D9h/DAh: end after the current block
  bool highSpeed = false;    // the DSP takes no command until the block ends
  int channel = 0;
  std::uint32_t frames = 0;  // frames per block
  std::uint32_t pulled = 0;  // frames taken from DMA in this block
  // Frame `anchorIndex` is due at `anchorTime`; the next ones follow at the sample rate.
  Nanos anchorTime = 0;
  std::uint32_t anchorIndex = 0;
  std::uint64_t rateNum = 8000;  // frames per second = rateNum / rateDen
  std::uint64_t rateDen = 1;
  EventId endEvent = 0;
  // Frames taken but not yet handed to the audio output; the first is frame pendingFirst.
  std::vector<std::uint8_t> pending;
  std::uint32_t pendingFirst = 0;
};

struct Card {
  bool present = false;
  std::uint16_t port = 0x220;
  int irq = 7;
  int dma8 = 1;
  int dma16 = 5;
  std::uint16_t version = 0;

  bool inReset = false;
  std::deque<std::uint8_t> readBuffer;
  std::uint8_t lastRead = 0xFF;

  std::uint8_t command = 0;
  int argsWanted = 0;
  int argsHave = 0;
  std::uint8_t args[3] = {};

  std::uint8_t timeConstant = 0x83;  // about 8 kHz until set
  std::uint32_t outputRate = 0;      // 41h rate in Hz; 0: the time constant rules
  std::uint16_t blockSize = 0x7FF;   // 48h: frames - 1 for 1Ch, 90h and 91h
  bool speaker = false;
  bool irq8 = false;                 // interrupt requests not yet acknowledged
  bool irq16 = false;

  Output out;
  // The sample clock after a block that played to its end: the time its next frame
  // would have been due, and the rate it ran at. A block started within one sample
  // period of that time goes on from there (see StartOutput); -1 when none can.
  Nanos clockEnd = -1;
  std::uint64_t clockRateNum = 0;
  std::uint64_t clockRateDen = 1;
  // Flush's 16-bit conversion, kept from block to block so that playing allocates nothing.
  std::vector<std::int16_t> converted;
};

Card card;

bool IsSb16() { return card.version >= 0x0400; }
bool KnowsHighSpeed() { return card.version >= 0x0200; }

std::uint32_t UnitsPerFrame(const Output& o) { return o.stereo ? 2u : 1u; }
std::uint32_t BytesPerUnit(const Output& o) { return o.sixteenBit ? 2u : 1u; }

// Time from the anchor to frame index i.
Nanos FrameTime(const Output& o, std::uint32_t i) {
  auto n = static_cast<std::int64_t>(i) - static_cast<std::int64_t>(o.anchorIndex);
  return o.anchorTime + n * kSecond * static_cast<std::int64_t>(o.rateDen) / static_cast<std::int64_t>(o.rateNum);
}

// Hands the whole frames taken so far to the audio output. Without the speaker the plain
// Sound Blaster and the Pro output nothing; the DSP 4.xx ignores the speaker for output.
void Flush() {
  Output& o = card.out;
  const std::uint32_t frameBytes = UnitsPerFrame(o) * BytesPerUnit(o);
  const std::uint32_t frames = static_cast<std::uint32_t>(o.pending.size()) / frameBytes;
  if (frames == 0) return;
  if (card.speaker || IsSb16()) {
    AudioBlock block;
    block.start = FrameTime(o, o.pendingFirst);
    block.rate = static_cast<std::uint32_t>(o.rateNum / o.rateDen);
    block.rateNumerator = o.rateNum;
    block.rateDenominator = o.rateDen;
    block.frames = frames;
    std::vector<std::int16_t>& converted = card.converted;
    if (!o.sixteenBit && !o.stereo && !o.signedData) {
      block.format = SampleFormat::U8Mono;
      block.data = o.pending.data();
    } else {
      const std::size_t samples = std::size_t{frames} * UnitsPerFrame(o);
      converted.resize(samples);
      for (std::size_t i = 0; i < samples; ++i) {
        std::uint16_t v;
        if (o.sixteenBit) {
          v = static_cast<std::uint16_t>(o.pending[2 * i] | (o.pending[2 * i + 1] << 8));
        } else {
          v = static_cast<std::uint16_t>(o.pending[i] << 8);
        }
        if (!o.signedData) v = static_cast<std::uint16_t>(v ^ 0x8000);
        converted[i] = static_cast<std::int16_t>(v);
      }
      block.format = o.stereo ? SampleFormat::S16Stereo : SampleFormat::S16Mono;
      block.data = converted.data();
    }
    WriteAudio(block);
  }
  o.pending.erase(o.pending.begin(), o.pending.begin() + static_cast<std::ptrdiff_t>(frames * frameBytes));
  o.pendingFirst += frames;
}

// Takes the frames whose time has come by `now`. A channel that gives less leaves the
// card waiting (stalled) at the first frame it did not get.
void CatchUp(Nanos now) {
  Output& o = card.out;
  if (!o.active || o.paused || o.stalled || now < o.anchorTime) return;
  std::int64_t elapsed = now - o.anchorTime;
  std::uint64_t due = o.anchorIndex +
      static_cast<std::uint64_t>(elapsed) * o.rateNum / (static_cast<std::uint64_t>(kSecond) * o.rateDen) + 1;
  due = std::min<std::uint64_t>(due, o.frames);
  if (due <= o.pulled) return;
  const std::uint32_t upf = UnitsPerFrame(o);
  const std::uint32_t bpu = BytesPerUnit(o);
  const std::size_t wantUnits = static_cast<std::size_t>(due - o.pulled) * upf;
  // A frame is taken whole or not at all.
  const std::size_t have = o.pending.size();
  o.pending.resize(have + wantUnits * bpu);
  std::size_t got = DmaRead(o.channel, o.pending.data() + have, wantUnits);
  got -= got % upf;
  o.pending.resize(have + got * bpu);
  o.pulled += static_cast<std::uint32_t>(got / upf);
  if (got < wantUnits) {
    o.stalled = true;
    Flush();
  }
}

void BlockEnd(void*, std::uint64_t);

// The remaining frames run from `now` on: frame `pulled` is due now.
void Reanchor(Nanos now) {
  Output& o = card.out;
  Flush();
  o.anchorTime = now;
  o.anchorIndex = o.pulled;
  o.pendingFirst = o.pulled;
  Cancel(o.endEvent);
  o.endEvent = Schedule(FrameTime(o, o.frames), BlockEnd, nullptr);
}

void RaiseLine(bool sixteen) {
  bool wasHigh = card.irq8 || card.irq16;
  (sixteen ? card.irq16 : card.irq8) = true;
  if (!wasHigh) RaiseIrq(card.irq);
}

// Ends the output: a block's state starts afresh, the frames' buffer keeps its room.
void ResetOutput(Output& o) {
  std::vector<std::uint8_t> room = std::move(o.pending);
  room.clear();
  o = Output{};
  o.pending = std::move(room);
}

void StopOutput() {
  Output& o = card.out;
  if (!o.active) return;
  card.clockEnd = -1;  // halted before its end: the next block starts afresh
  CatchUp(Now());
  Flush();
  Cancel(o.endEvent);
  ResetOutput(o);
}

void BlockEnd(void*, std::uint64_t) {
  Output& o = card.out;
  o.endEvent = 0;
  CatchUp(Now());
  if (o.stalled || o.pulled < o.frames) return;  // resumes when the channel gives data
  Flush();
  const bool sixteen = o.sixteenBit;
  if (o.autoInit && !o.exitAutoInit) {
    o.pulled = 0;
    Reanchor(Now());
  } else {
    card.clockEnd = Now();
    card.clockRateNum = o.rateNum;
    card.clockRateDen = o.rateDen;
    ResetOutput(o);
  }
  RaiseLine(sixteen);
}

void SetRate(Output& o, bool stereo) {
  if (card.outputRate != 0) {
    o.rateNum = card.outputRate;
    o.rateDen = 1;
  } else {
    // The time constant counts microseconds per sample, over both channels in stereo.
    o.rateNum = 1'000'000;
    o.rateDen = static_cast<std::uint64_t>(256 - card.timeConstant) * (stereo ? 2 : 1);
  }
}

void StartOutput(bool sixteen, bool signedData, bool stereo, std::uint32_t units, bool autoInit,
                 bool highSpeed) {
  StopOutput();
  Output& o = card.out;
  o.active = true;
  o.sixteenBit = sixteen;
  o.signedData = signedData;
  o.stereo = stereo;
  o.autoInit = autoInit;
  o.highSpeed = highSpeed;
  o.channel = sixteen ? card.dma16 : card.dma8;
  o.frames = std::max<std::uint32_t>(1, stereo ? units / 2 : units);
  SetRate(o, stereo);
  // The DSP's sample clock runs on between blocks at an unchanged rate: a block started
  // within the sample period that follows the end of the last one (as by an interrupt
  // handler that restarts the card at once) plays its first frame in that period, so
  // single-cycle blocks follow each other without a gap. Started later, the block
  // begins on its command.
  const Nanos now = Now();
  const Nanos lastEnd = card.clockEnd;
  const bool continues = lastEnd >= 0 && card.clockRateNum == o.rateNum && card.clockRateDen == o.rateDen &&
                         static_cast<std::uint64_t>(now - lastEnd) * o.rateNum <
                             static_cast<std::uint64_t>(kSecond) * o.rateDen;
  card.clockEnd = -1;
  Reanchor(continues ? lastEnd : now);
}

void Pause(bool sixteen) {
  Output& o = card.out;
  if (!o.active || o.paused || o.sixteenBit != sixteen) return;
  CatchUp(Now());
  Flush();
  Cancel(o.endEvent);
  o.endEvent = 0;
  o.paused = true;
}

void Continue(bool sixteen) {
  Output& o = card.out;
  if (!o.active || !o.paused || o.sixteenBit != sixteen) return;
  o.paused = false;
  o.stalled = false;
  Reanchor(Now());
  CatchUp(Now());
}

// Bytes that follow each command; 0 for commands this DSP does not know.
int ArgumentCount(std::uint8_t c) {
  if (c == 0x10 || c == 0x40 || c == 0xE0) return 1;
  if (c == 0x14) return 2;
  if (c == 0x48 && KnowsHighSpeed()) return 2;
  if ((c == 0x41 || c == 0x42) && IsSb16()) return 2;
  if ((c & 0xF0) == 0xB0 || (c & 0xF0) == 0xC0) return IsSb16() ? 3 : 0;
  return 0;
}

void Execute() {
  const std::uint8_t c = card.command;
  const std::uint8_t* a = card.args;
  switch (c) {
    case 0x14:
      StartOutput(false, false, false, static_cast<std::uint32_t>(a[0] | (a[1] << 8)) + 1, false, false);
      return;
    case 0x1C:
      if (KnowsHighSpeed()) StartOutput(false, false, false, card.blockSize + 1u, true, false);
      return;
    case 0x40:
      card.timeConstant = a[0];
      card.outputRate = 0;
      return;
    case 0x41: card.outputRate = static_cast<std::uint32_t>((a[0] << 8) | a[1]); return;
    case 0x48: card.blockSize = static_cast<std::uint16_t>(a[0] | (a[1] << 8)); return;
    case 0x90:
    case 0x91:
      if (KnowsHighSpeed()) StartOutput(false, false, false, card.blockSize + 1u, c == 0x90, true);
      return;
    case 0xD0: Pause(false); return;
    case 0xD1: card.speaker = true; return;
    case 0xD3: card.speaker = false; return;
    case 0xD4: Continue(false); return;
    case 0xD5: if (IsSb16()) Pause(true); return;
    case 0xD6: if (IsSb16()) Continue(true); return;
    case 0xD8: card.readBuffer.push_back(card.speaker ? 0xFF : 0x00); return;
    case 0xD9:
      if (IsSb16() && card.out.sixteenBit) card.out.exitAutoInit = true;
      return;
    case 0xDA:
      if (KnowsHighSpeed() && !card.out.sixteenBit) card.out.exitAutoInit = true;
      return;
    case 0xE0: card.readBuffer.push_back(static_cast<std::uint8_t>(~a[0])); return;
    case 0xE1:
      card.readBuffer.push_back(static_cast<std::uint8_t>(card.version >> 8));
      card.readBuffer.push_back(static_cast<std::uint8_t>(card.version));
      return;
    case 0xF2: RaiseLine(false); return;
    case 0xF3: if (IsSb16()) RaiseLine(true); return;
    default: break;
  }
  if (IsSb16() && ((c & 0xF0) == 0xB0 || (c & 0xF0) == 0xC0)) {
    // Bxh 16-bit, Cxh 8-bit; bit 3 input (not provided), bit 2 auto-initialise. The mode
    // byte: bit 4 signed, bit 5 stereo. The length counts samples, not frames.
    if (c & 0x08) return;
    std::uint32_t units = static_cast<std::uint32_t>(a[1] | (a[2] << 8)) + 1;
    StartOutput((c & 0xF0) == 0xB0, (a[0] & 0x10) != 0, (a[0] & 0x20) != 0, units, (c & 0x04) != 0, false);
  }
}

void WriteCommand(std::uint8_t value) {
  if (card.inReset) return;
  if (card.out.active && card.out.highSpeed) return;  // busy: the byte is lost
  if (card.argsWanted > 0) {
    card.args[card.argsHave++] = value;
    if (card.argsHave < card.argsWanted) return;
    card.argsWanted = 0;
    Execute();
    return;
  }
  card.command = value;
  card.argsHave = 0;
  card.argsWanted = ArgumentCount(value);
  if (card.argsWanted == 0) Execute();
}

void WriteReset(std::uint8_t value) {
  if (value & 1) {
    StopOutput();
    card.clockEnd = -1;
    card.inReset = true;
    card.readBuffer.clear();
    card.argsWanted = 0;
    return;
  }
  if (!card.inReset) return;
  card.inReset = false;
  card.speaker = false;
  card.outputRate = 0;
  card.readBuffer.push_back(0xAA);
}

std::uint8_t ReadPort(void*, std::uint16_t port) {
  switch (port - card.port) {
    case 0x0A:
      if (!card.readBuffer.empty()) {
        card.lastRead = card.readBuffer.front();
        card.readBuffer.pop_front();
      }
      return card.lastRead;
    case 0x0C: {
      bool busy = card.inReset || (card.out.active && card.out.highSpeed);
      return busy ? 0xFF : 0x7F;
    }
    case 0x0E:
      if (card.irq8) card.irq8 = false;
      return card.readBuffer.empty() ? 0x7F : 0xFF;
    case 0x0F:
      if (IsSb16()) card.irq16 = false;
      return 0xFF;
    default: return 0xFF;
  }
}

void WritePort(void*, std::uint16_t port, std::uint8_t value) {
  switch (port - card.port) {
    case 0x06: WriteReset(value); break;
    case 0x0C: WriteCommand(value); break;
    default: break;
  }
}

// The card takes its transfers in batches: before the program looks at or changes its
// channel it takes those due, and when the channel can give data again after the card
// waited for it, the card goes on from here. Its own block counts the transfers, so the
// channel's terminal count and masking by it tell the card nothing new.
void OnDmaEvent(void*, int channel, DmaEvent event) {
  Output& o = card.out;
  if (!o.active || o.paused || channel != o.channel) return;
  if (event == DmaEvent::Access) {
    CatchUp(Now());
  } else if (event == DmaEvent::Unmasked && o.stalled) {
    o.stalled = false;
    Reanchor(Now());
    CatchUp(Now());
  }
}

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

std::uint16_t VersionOfType(int type) {
  if (type == 6) return 0x0405;
  if (type >= 2 && type <= 5) return 0x0302;
  return 0x0201;
}

}  // namespace

BlasterCard BlasterCardFromEnv(std::string_view value) {
  BlasterCard settings;
  unsigned port = 0, irq = 0, dma8 = 0, dma16 = 0, type = 0;
  if (!Field(value, 'A', 16, port) || port < 0x210 || port > 0x280 || (port & 0xF) != 0) return settings;
  if (!Field(value, 'I', 10, irq) || irq < 2 || irq > 15) return settings;
  if (!Field(value, 'D', 10, dma8) || dma8 > 3) return settings;
  if (!Field(value, 'T', 10, type)) type = 1;
  if (Field(value, 'H', 10, dma16)) {
    if (dma16 < 4 || dma16 > 7) dma16 = 5;
  } else {
    dma16 = 5;
  }
  settings.present = true;
  settings.port = static_cast<std::uint16_t>(port);
  settings.irq = static_cast<std::uint8_t>(irq);
  settings.dma8 = static_cast<std::uint8_t>(dma8);
  settings.dma16 = static_cast<std::uint8_t>(dma16);
  settings.type = static_cast<std::uint8_t>(type);
  return settings;
}

std::uint16_t SoundBlasterVersion() { return card.present ? card.version : 0; }

void ResetSoundBlaster(const BlasterCard& config) {
  card = Card{};
  if (!config.present) return;
  card.present = true;
  card.port = config.port;
  card.irq = config.irq;
  card.dma8 = config.dma8;
  card.dma16 = config.dma16;
  card.version = VersionOfType(config.type);
  RegisterPorts(card.port, 0x10, ReadPort, WritePort, nullptr);
  ListenToDmaChannel(card.dma8, OnDmaEvent, nullptr);
  ListenToDmaChannel(card.dma16, OnDmaEvent, nullptr);
}

void FlushSoundBlaster() {
  if (!card.present) return;
  CatchUp(Now());
  Flush();
}

}  // namespace pc
