#include "devices/ultrasound.h"

#include <algorithm>
#include <cmath>

#include "devices/config.h"
#include "devices/gusmemory.h"
#include "hooks/output.h"
#include "hooks/ticks.h"
#include "hooks/voices.h"
#include "pc/ports.h"
#include "pc/time.h"

namespace devices {

const std::uint16_t GusVolumeTable[65] = {
    0,    1246, 1502, 1646, 1758, 1846, 1902, 1958, 2014, 2070, 2102, 2130, 2158,
    2186, 2214, 2242, 2270, 2298, 2326, 2344, 2358, 2372, 2386, 2400, 2414, 2428,
    2442, 2456, 2470, 2484, 2498, 2512, 2526, 2540, 2554, 2568, 2582, 2593, 2600,
    2607, 2614, 2621, 2628, 2635, 2642, 2649, 2656, 2663, 2670, 2677, 2684, 2691,
    2698, 2705, 2712, 2719, 2726, 2733, 2740, 2747, 2754, 2761, 2768, 2775, 2782,
};

// Indexed by voice count, not by last voice. Entries 0 to 14 are equal because SetActiveVoices
// never runs fewer than 14 voices; 20 voices give 4928, which is 30800 Hz.
const std::uint16_t GusRateTable[33] = {
    7056, 7056, 7056, 7056, 7056, 7056, 7056, 7056, 7056, 7056, 7056, 7056, 7056, 7056, 7056,
    6576, 6160, 5808, 5488, 5184, 4928, 4704, 4480, 4288, 4112, 3936, 3792, 3648, 3520, 3392,
    3280, 3184, 3072,
};

// FrequencyControl divides by this, so it has to match the voice count programmed into the card;
// SetVoiceCount changes both together.
std::uint16_t rateWord = 7056;
GusPorts gusPorts;

namespace {

// The voices the card runs (14 at the least), which set its output rate.
int cardVoices = 14;

// GF1 registers.
constexpr std::uint8_t kVoiceControl = 0x00;
constexpr std::uint8_t kFrequency = 0x01;
constexpr std::uint8_t kStartHigh = 0x02;
constexpr std::uint8_t kEndHigh = 0x04;
constexpr std::uint8_t kRampRate = 0x06;
constexpr std::uint8_t kRampStart = 0x07;
constexpr std::uint8_t kRampEnd = 0x08;
constexpr std::uint8_t kVolume = 0x09;
constexpr std::uint8_t kPositionHigh = 0x0A;
constexpr std::uint8_t kPositionLow = 0x0B;
constexpr std::uint8_t kPan = 0x0C;
constexpr std::uint8_t kRampControl = 0x0D;
constexpr std::uint8_t kActiveVoices = 0x0E;
constexpr std::uint8_t kReadForm = 0x80;
constexpr std::uint8_t kDmaControl = 0x41;
constexpr std::uint8_t kTimerControl = 0x45;
constexpr std::uint8_t kTimer1Count = 0x46;
constexpr std::uint8_t kSampling = 0x49;
constexpr std::uint8_t kReset = 0x4C;

constexpr std::uint8_t kStop = 0x02;
constexpr std::uint8_t kMode16Bit = 0x04;
constexpr std::uint8_t kModeLoop = 0x08;
constexpr std::uint8_t kModeBidirectional = 0x10;
constexpr std::uint8_t kModeBackward = 0x40;
constexpr std::uint8_t kRampUp = 0x00;
constexpr std::uint8_t kRampDown = 0x40;
constexpr std::uint8_t kFastestRamp = 0x1F;
constexpr std::uint16_t kStartVolume = 0x4E00;  // near silence: where a new note's ramp begins
// Lies below kStartVolume, so a note started on an inaudible voice ramps down, from 4Eh to 20h,
// instead of up.
constexpr std::uint16_t kInaudibleTarget = 0x2000;
constexpr std::uint8_t kTimer1Interrupt = 0x04;
constexpr std::uint8_t kStatusTimer1 = 0x04;
constexpr std::uint8_t kTimerSelect = 4;
constexpr std::uint8_t kStartTimer1 = 0x01;
constexpr std::uint8_t kClearTimerFlags = 0x80;
constexpr std::uint8_t kGusTimerUnits = 20;  // 20 x 80 us: 625 Hz
constexpr std::uint16_t kChainStep = 1909;
constexpr std::uint16_t kPitDivisor = 1909;  // 1193182 / 1909 = 625.03 Hz
constexpr std::uint16_t kPitGivenBack = 0xFFFF;
// Below the first probed port, 210h, so a later ProbeUltraSound call that finds this value
// searches again.
constexpr std::uint16_t kNoCard = 0x200;
constexpr int kVoicesStarted = 14;

// The voice address of a card-memory byte: itself for 8-bit data; for 16-bit data its
// 256 KB bank in bits 19-18 and its word in the bank in bits 16-0.
std::uint32_t VoiceAddress(std::uint32_t byte, bool wide) {
  return wide ? (byte & 0xC0000) | ((byte >> 1) & 0x1FFFF) : byte;
}

// A card address is split over two registers: bits 7 to 19 go into the low 13 bits of the high
// word, bits 0 to 6 into the top 7 bits of the low word. Address 12345h gives 0246h and 8A00h.
// Bits above 19 are dropped.
std::uint16_t AddressHigh(std::uint32_t a) { return static_cast<std::uint16_t>((a >> 7) & 0x1FFF); }
std::uint16_t AddressLow(std::uint32_t a) { return static_cast<std::uint16_t>((a & 0x7F) << 9); }

// Relies on each low address register following its high one: 02h and 03h, 04h and 05h, 0Ah and
// 0Bh. The caller has already selected the voice.
void WriteAddress(std::uint8_t highReg, std::uint32_t a) {
  GusWrite16(highReg, AddressHigh(a));
  GusWrite16(static_cast<std::uint8_t>(highReg + 1), AddressLow(a));
}

// A voice's change-over to a queued sample (hooks::VoiceState::queued): the card's loop
// start already points at the queued sample's loop, so that the voice goes there at its
// sample's end; once it has, the loop's end is set too. `low`..`high` are the addresses of
// the sample playing, `last` the position last seen in it.
struct ChangeOver {
  std::uint16_t slot = 0;
  std::uint32_t low = 0;
  std::uint32_t high = 0;
  std::uint32_t last = 0;
  std::uint32_t loopEnd = 0;
};
ChangeOver changeOvers[hooks::kVoiceCount];

// A sample's voice mode (its data's width and its loop) and bounds, in points from its
// start: the sustain loop while `sustained` and the sample has one, else its loop, else
// once to the point after its end.
struct VoiceLoop {
  std::uint8_t mode;
  std::uint32_t start, end;
};

VoiceLoop LoopOf(const hooks::Sample& in, bool sustained) {
  const std::uint8_t data = in.wide ? kMode16Bit : 0x00;
  sustained = sustained && in.sustainLooped != 0;
  const std::uint8_t kind = sustained ? in.sustainLooped : in.looped;
  if (kind == 0) return VoiceLoop{data, 0, static_cast<std::uint32_t>(in.length) + 1};
  const std::uint8_t loop = kind == hooks::kPingPongLoop ? kModeLoop | kModeBidirectional : kModeLoop;
  return VoiceLoop{static_cast<std::uint8_t>(data | loop),
                   static_cast<std::uint32_t>(sustained ? in.sustainStart : in.loopStart),
                   static_cast<std::uint32_t>(sustained ? in.sustainEnd : in.loopEnd)};
}

// The pan register of a side of a pair of voices, and that side's volume: the share of
// `volume` that the card's pan law gives the side of one voice at `pan` (0..15), so that a
// stereo sample of two equal channels sounds as a mono one.
std::uint8_t SidePan(std::uint8_t side) { return side == hooks::kSideLeft ? 0 : 15; }

std::uint16_t SideVolume(std::uint16_t volume, std::uint8_t pan, std::uint8_t side) {
  const double angle = std::acos(0.0) * std::min<std::uint8_t>(pan, 15) / 15.0;
  const double share = side == hooks::kSideLeft ? std::cos(angle) : std::sin(angle);
  return static_cast<std::uint16_t>(std::lround(std::min<std::uint16_t>(volume, 64) * share));
}

// Silences every voice and clears the DMA, timer and sampling controls.
void SilenceAllVoices() {
  for (int v = 0; v < hooks::kVoiceCount; ++v) {
    GusSelectVoice(v);
    GusWrite8(kVoiceControl, kStop);
    GusWrite8(kRampControl, kStop);
    GusWrite16(kPositionHigh, 0);
    GusWrite16(kPositionLow, 0);
    GusWrite16(kVolume, 0);
  }
  GusWrite8(kDmaControl, 0);
  GusWrite8(kTimerControl, 0);
  GusWrite8(kSampling, 0);
}

bool OwnTimer() { return deviceConfig.irq != 0; }

// A number outside the table counts as none.
std::uint16_t Slot(std::uint16_t number) { return number < hooks::kSampleSlots ? number : 0; }

// PlayerStart and PlayerStop: the voice count for the voices in use and the tick budget,
// set while the card's own timer is held, since its interrupt reads both.
void VoicesChanged(std::uint16_t budget) {
  if (OwnTimer()) StopGusTimer();
  SetVoiceCount(hooks::lastVoice);
  // The refill and the current budget change as a pair, so that no timer interrupt sees one
  // without the other. Interrupts are enabled on return, whatever they were on entry.
  pc::Cli();
  hooks::pacing.budgetRefill = budget;
  hooks::pacing.tickBudget = budget;
  pc::Sti();
  if (OwnTimer()) StartGusTimer(kGusTimerUnits);
}

}  // namespace

// Volumes above 64 count as 64. The result runs from 20000 for volume 0 to 2782 x 15 + 20000 =
// 61730 (F122h) for 64, so it fits in 16 bits.
std::uint16_t GusVolume(std::uint16_t volume) {
  return static_cast<std::uint16_t>(GusVolumeTable[std::min<std::uint16_t>(volume, 64)] * 15 + 20000);
}

// Only computes the map and touches no port. Base 220h puts the voice select at 322h and the
// register select at 323h.
void SetGusPorts(std::uint16_t base) {
  gusPorts.base = base;
  gusPorts.mixControl = base;
  gusPorts.irqStatus = static_cast<std::uint16_t>(base + 0x06);
  gusPorts.timerControl = static_cast<std::uint16_t>(base + 0x08);
  gusPorts.timerData = static_cast<std::uint16_t>(base + 0x09);
  gusPorts.latch = static_cast<std::uint16_t>(base + 0x0B);
  gusPorts.registerControl = static_cast<std::uint16_t>(base + 0x0F);
  gusPorts.delay = static_cast<std::uint16_t>(base + 0x100);
  gusPorts.voiceSelect = static_cast<std::uint16_t>(base + 0x102);
  gusPorts.registerSelect = static_cast<std::uint16_t>(base + 0x103);
  gusPorts.dataLow = static_cast<std::uint16_t>(base + 0x104);
  gusPorts.dataHigh = static_cast<std::uint16_t>(base + 0x105);
  gusPorts.dramData = static_cast<std::uint16_t>(base + 0x107);
}

// An 8-bit register is reached through the upper half of the data word, so the value goes to
// dataHigh; GusWrite16 writes the whole word from dataLow.
void GusWrite8(std::uint8_t reg, std::uint8_t value) {
  pc::Out8(gusPorts.registerSelect, reg);
  pc::Out8(gusPorts.dataHigh, value);
}

void GusWrite16(std::uint8_t reg, std::uint16_t value) {
  pc::Out8(gusPorts.registerSelect, reg);
  pc::Out16(gusPorts.dataLow, value);
}

std::uint8_t GusRead8(std::uint8_t reg) {
  pc::Out8(gusPorts.registerSelect, reg);
  return pc::In8(gusPorts.dataHigh);
}

void GusSelectVoice(int voice) { pc::Out8(gusPorts.voiceSelect, static_cast<std::uint8_t>(voice)); }

void GusDelay() {
  for (int i = 0; i < 7; ++i) pc::In8(gusPorts.delay);
}

std::uint8_t GusIrqCode(std::uint16_t irq) {
  switch (irq) {
    case 2: return 1;
    case 5: return 2;
    case 3: return 3;
    case 7: return 4;
    case 11: return 5;
    case 12: return 6;
    case 15: return 7;
    default: return 5;
  }
}

// Holds the card in reset, releases it, clears its controls and only then enables output and
// interrupts. The port map must be set. It uses plain Cli and Sti, so interrupts are enabled on
// return even if the caller had them off.
void ResetUltraSound() {
  pc::Cli();
  GusWrite8(kReset, 0);
  // Ten delays are 70 port reads, which give the card time to settle after each change of the
  // reset register.
  for (int i = 0; i < 10; ++i) GusDelay();
  GusWrite8(kReset, 1);
  for (int i = 0; i < 10; ++i) GusDelay();
  GusWrite8(kDmaControl, 0);
  pc::In8(gusPorts.irqStatus);
  GusDelay();
  GusWrite8(kDmaControl, 0);
  GusWrite8(kTimerControl, 0);
  GusWrite8(kSampling, 0);
  GusDelay();
  pc::In8(gusPorts.irqStatus);
  pc::Sti();
  // The first two bytes of card memory are silence.
  {
    InterruptsOff off;
    GusWrite8(0x44, 0);
    GusWrite16(0x43, 0);
    pc::Out8(gusPorts.dramData, 0);
    // The card memory address does not advance by itself, so it is set again for the second byte.
    GusWrite16(0x43, 1);
    pc::Out8(gusPorts.dramData, 0);
  }
  SetActiveVoices(13);
  pc::Cli();
  pc::In8(gusPorts.irqStatus);
  GusDelay();
  GusWrite8(kReset, 7);  // run, output enabled, interrupts enabled
  GusDelay();
  // Clear the latches with the register control held at 5.
  pc::Out8(gusPorts.registerControl, 5);
  pc::Out8(gusPorts.mixControl, 0x0B);
  pc::Out8(gusPorts.latch, 0);
  pc::Out8(gusPorts.registerControl, 0);
  GusDelay();
  pc::Out8(gusPorts.mixControl, 0x09);  // line output on, line input off, latches on
  pc::Sti();
}

void SetActiveVoices(int n) {
  InterruptsOff off;
  SilenceAllVoices();
  n = std::max(n, 13);
  GusWrite8(kActiveVoices, static_cast<std::uint8_t>(0xC0 + std::min(n, 31)));
  cardVoices = std::min(n, 31) + 1;
  SilenceAllVoices();
}

void SetVoiceCount(int lastVoice) {
  // The table goes by count, hence the + 1: last voice 19 reads entry 20. A last voice of -1 reads
  // entry 0.
  rateWord = GusRateTable[std::clamp(lastVoice + 1, 0, 32)];
  SetActiveVoices(lastVoice);
}

// The result is inversely proportional to the period and rounded down. With rateWord 7056, period
// 428 gives 428 x 1764 = 754992, and 586580935 / 754992 = 776.
std::uint16_t FrequencyControl(std::uint32_t period) {
  const std::uint32_t divisor = period * (std::uint32_t{rateWord} / 4);
  // A period of 0 names no pitch; the voice stands still rather than dividing by zero.
  if (divisor == 0) return 0;
  return static_cast<std::uint16_t>(586580935u / divisor);
}

std::uint16_t FrequencyControlOfVoice(const hooks::VoiceState& voice) {
  return voice.frequency != 0 ? FrequencyControlOfHz(voice.frequency) : FrequencyControl(voice.period);
}

std::uint16_t FrequencyControlOfHz(std::uint32_t frequency) {
  // FC = f x 1024 / rate, the rate being 10^6 / (1.619695497 us x voices): with f in
  // Hz x 256, FC = f x voices x 6.478781988 / 10^6.
  const double fc = static_cast<double>(frequency) * cardVoices * 6.478781988e-6;
  return static_cast<std::uint16_t>(std::min<long>(std::lround(fc), 0xFFFF));
}

// The ramp and the voice are stopped first, so that neither an old ramp nor a playing voice acts
// on half-written registers. The control write comes last because it sets the voice going;
// clearing bit 0 of the mode keeps the stopped flag out of it.
void StartVoice(int v, std::uint8_t mode, std::uint32_t current, std::uint32_t start, std::uint32_t end,
                std::uint16_t fc, std::uint16_t volume) {
  InterruptsOff off;
  GusSelectVoice(v);
  GusWrite8(kRampControl, kStop);
  GusWrite8(kVoiceControl, kStop);
  GusWrite16(kFrequency, fc);
  WriteAddress(kPositionHigh, current);
  WriteAddress(kStartHigh, start);
  WriteAddress(kEndHigh, end);
  GusWrite16(kVolume, volume);
  GusWrite8(kVoiceControl, static_cast<std::uint8_t>(mode & ~1u));
}

void RampVolume(int v, int from, int to, std::uint8_t rate) {
  InterruptsOff off;
  GusSelectVoice(v);
  GusWrite8(kRampControl, kStop);
  GusWrite16(kVolume, static_cast<std::uint16_t>(from * 256));
  GusWrite8(kRampRate, rate);
  std::uint8_t direction;
  // The card wants the lower bound in the start register and the upper in the end register,
  // whichever way the ramp runs. From 4Eh to F1h runs up; from F1h to 20h keeps F1h as the end and
  // runs down. Equal values take the downward branch.
  if (to > from) {
    GusWrite8(kRampEnd, static_cast<std::uint8_t>(to));
    GusWrite8(kRampStart, static_cast<std::uint8_t>(from));
    direction = kRampUp;
  } else {
    GusWrite8(kRampEnd, static_cast<std::uint8_t>(from));
    GusWrite8(kRampStart, static_cast<std::uint8_t>(to));
    direction = kRampDown;
  }
  GusWrite8(kRampControl, direction);
}

void StopVoice(int v) {
  InterruptsOff off;
  GusSelectVoice(v);
  GusWrite8(kRampControl, kStop);
  GusWrite16(kVolume, 0);
  GusWrite8(kRampControl, kStop);
  // The current control byte is read back so that its other bits survive: 5 (the voice's interrupt
  // enable) is cleared, and 0 and 1 are set to stop it. A looping voice's 08h becomes 0Bh.
  const std::uint8_t control = GusRead8(kReadForm | kVoiceControl);
  GusWrite8(kVoiceControl, static_cast<std::uint8_t>((control & 0xDF) | 3));
}

void SetVolumeNow(int v, std::uint16_t volume) {
  InterruptsOff off;
  GusSelectVoice(v);
  GusWrite8(kRampControl, kStop);
  GusWrite16(kVolume, volume);
}

void SetPan(int v, std::uint8_t pan) {
  InterruptsOff off;
  GusSelectVoice(v);
  GusWrite8(kPan, pan);
}

void SetFrequency(int v, std::uint16_t fc) {
  InterruptsOff off;
  GusSelectVoice(v);
  GusWrite16(kFrequency, fc);
}

void SetPosition(int v, std::uint32_t address) {
  InterruptsOff off;
  GusSelectVoice(v);
  WriteAddress(kPositionHigh, address);
}

void SetLoop(int v, std::uint8_t mode, std::uint32_t start, std::uint32_t end) {
  InterruptsOff off;
  GusSelectVoice(v);
  const std::uint8_t control = GusRead8(kReadForm | kVoiceControl);
  // The voice runs on while they change: the end first, then the mode, then the start, so
  // that no moment of new bounds and the old mode (or direction) throws it out of the
  // sample's points in between.
  WriteAddress(kEndHigh, end);
  // A stopped voice stays stopped; the direction holds only into a loop played back and forth.
  std::uint8_t keep = control & (kStop | 1u);
  if ((mode & kModeBidirectional) != 0) keep |= control & kModeBackward;
  GusWrite8(kVoiceControl, static_cast<std::uint8_t>(keep | mode));
  WriteAddress(kStartHigh, start);
}

// Like StartVoice, but leaves frequency, volume and ramp alone. The voice runs again after the
// last write, so StopUltraSound sets its volume to 0 beforehand and stops it afterwards.
void ParkVoice(int v, std::uint8_t mode, std::uint32_t current, std::uint32_t start, std::uint32_t end) {
  InterruptsOff off;
  GusSelectVoice(v);
  GusWrite8(kVoiceControl, kStop);
  WriteAddress(kPositionHigh, current);
  WriteAddress(kStartHigh, start);
  WriteAddress(kEndHigh, end);
  GusWrite8(kVoiceControl, static_cast<std::uint8_t>(mode & ~1u));
}

namespace {

std::uint32_t ReadAddress(std::uint8_t highReg) {
  pc::Out8(gusPorts.registerSelect, static_cast<std::uint8_t>(kReadForm | highReg));
  const std::uint32_t high = pc::In16(gusPorts.dataLow);
  pc::Out8(gusPorts.registerSelect, static_cast<std::uint8_t>(kReadForm | (highReg + 1)));
  const std::uint32_t low = pc::In16(gusPorts.dataLow);
  return (high & 0x1FFF) << 7 | low >> 9;
}

// The loop a voice goes on with once it changes over to slot: its start and end
// addresses; false when the sample has none (the voice then ends with its sample).
bool QueuedLoop(std::uint16_t slot, std::uint32_t& start, std::uint32_t& end) {
  const hooks::Sample& in = gusSamples[Slot(slot)];
  if (in.kind != 1 || in.length < 1 || in.looped == 0 || in.loopStart >= in.loopEnd) return false;
  const std::uint32_t a = VoiceAddress(hooks::SampleAddress[Slot(slot)], in.wide);
  start = a + static_cast<std::uint32_t>(in.loopStart);
  end = a + static_cast<std::uint32_t>(in.loopEnd);
  return true;
}

// Sets up the change-over of voice v, which plays its `instrument`, to its queued sample.
void QueueSample(int v, hooks::VoiceState& voice) {
  ChangeOver& change = changeOvers[v];
  const hooks::Sample& in = gusSamples[Slot(voice.instrument)];
  const std::uint32_t a = VoiceAddress(hooks::SampleAddress[Slot(voice.instrument)], in.wide);
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  const bool loops = QueuedLoop(voice.queued, start, end);
  InterruptsOff off;
  GusSelectVoice(v);
  const std::uint8_t control = GusRead8(kReadForm | kVoiceControl);
  if ((control & 3) != 0) {
    // The sample has ended: the queued one's loop starts at once.
    if (loops) {
      StartVoice(v, static_cast<std::uint8_t>((in.wide ? kMode16Bit : 0) | kModeLoop), start, start, end,
                 FrequencyControlOfVoice(voice), voice.gusVolume);
    }
    voice.instrument = voice.queued;
    voice.queued = 0;
    change = {};
    return;
  }
  if (!loops) {
    // Nothing to go on with: the voice ends at its sample's end (or its loop's).
    GusWrite8(kVoiceControl, static_cast<std::uint8_t>(control & ~(kModeLoop | kModeBidirectional)));
    voice.instrument = voice.queued;
    voice.queued = 0;
    change = {};
    return;
  }
  WriteAddress(kStartHigh, start);
  GusWrite8(kVoiceControl, static_cast<std::uint8_t>((control & ~kModeBidirectional) | kModeLoop));
  change = {voice.queued, a, a + static_cast<std::uint32_t>(std::max(in.length, in.loopEnd)) + 1,
            ReadAddress(kPositionHigh), end};
}

// Voice v gives up its queued change-over: its sample's own loop again, or none.
void CancelQueue(int v, const hooks::VoiceState& voice) {
  changeOvers[v] = {};
  const hooks::Sample& in = gusSamples[Slot(voice.instrument)];
  const std::uint32_t a = VoiceAddress(hooks::SampleAddress[Slot(voice.instrument)], in.wide);
  InterruptsOff off;
  GusSelectVoice(v);
  const std::uint8_t control = GusRead8(kReadForm | kVoiceControl);
  if (in.looped != 0) {
    WriteAddress(kStartHigh, a + static_cast<std::uint32_t>(in.loopStart));
  } else {
    GusWrite8(kVoiceControl, static_cast<std::uint8_t>(control & ~kModeLoop));
  }
}

}  // namespace

void ChangeOverSamples() {
  for (int v = 0; v <= hooks::lastVoice && v < hooks::kVoiceCount; ++v) {
    ChangeOver& change = changeOvers[v];
    if (change.slot == 0) continue;
    InterruptsOff off;
    GusSelectVoice(v);
    const std::uint32_t pos = ReadAddress(kPositionHigh);
    // Still in the sample it played, moving on: not there yet.
    if (pos >= change.last && pos >= change.low && pos < change.high) {
      change.last = pos;
      continue;
    }
    WriteAddress(kEndHigh, change.loopEnd);
    hooks::VoiceState& voice = hooks::voiceStates[v];
    voice.instrument = change.slot;
    voice.queued = 0;
    change = {};
  }
}

void ServiceVoices() {
  FinishRamps();
  ChangeOverSamples();
}

void UpdateVoices() {
  // The previous tick's requests reach the card now: the registers act at once.
  if (hooks::heardObserver != nullptr) hooks::heardObserver(pc::Now());
  for (int v = 0; v <= hooks::lastVoice && v < hooks::kVoiceCount; ++v) {
    hooks::VoiceState& voice = hooks::voiceStates[v];
    const std::uint16_t fc = FrequencyControlOfVoice(voice);
    if ((voice.flags & (hooks::VF_START | hooks::VF_CUT)) != 0) {
      voice.queued = 0;
      changeOvers[v] = {};
    }
    SetFrequency(v, fc);
    voice.gusTarget = GusVolume(voice.volume);
    if (voice.audible == 0) voice.gusTarget = kInaudibleTarget;
    // Positions count points from the sample's first, whose voice address is `a` (in the
    // copy of the channel the voice plays).
    const hooks::Sample& in = gusSamples[Slot(voice.instrument)];
    const std::uint32_t stored =
        hooks::SampleAddress[Slot(voice.instrument)] + (voice.side == hooks::kSideRight ? in.rightAt : 0);
    const std::uint32_t a = VoiceAddress(stored, in.wide);
    // One of a pair of voices: on its side, its volume that side's share at the pan.
    const bool paired = voice.side != hooks::kSideAlone && in.rightAt != 0;
    const std::uint8_t pan = paired ? SidePan(voice.side) : voice.pan;
    if (paired) {
      voice.gusTarget = GusVolume(SideVolume(voice.volume, voice.pan, voice.side));
      if (voice.audible == 0) voice.gusTarget = kInaudibleTarget;
      if ((voice.flags & hooks::VF_PAN) != 0) voice.flags |= hooks::VF_VOLUME;
    }
    if ((voice.flags & hooks::VF_START) != 0) {
      const VoiceLoop loop = LoopOf(in, (voice.flags & hooks::VF_RELEASE) == 0);
      if (loop.mode & kModeLoop) {
        StartVoice(v, loop.mode, a + voice.offset, a + loop.start, a + loop.end, fc, kStartVolume);
      } else {
        StartVoice(v, loop.mode, a + voice.offset, a + voice.offset, a + loop.end, fc, kStartVolume);
      }
      RampVolume(v, kStartVolume >> 8, voice.gusTarget >> 8, kFastestRamp);
      SetPan(v, pan);
      voice.gusVolume = voice.gusTarget;
    } else {
      if ((voice.flags & hooks::VF_VOLUME) != 0) {
        if (voice.audible != 0 && voice.gusTarget != voice.gusVolume) {
          RampVolume(v, voice.gusVolume >> 8, voice.gusTarget >> 8, kFastestRamp);
        }
        voice.gusVolume = voice.gusTarget;
      }
      if ((voice.flags & hooks::VF_PAN) != 0) SetPan(v, pan);
      if ((voice.flags & hooks::VF_OFFSET) != 0) {
        SetPosition(v, a + voice.offset);
        // A move back within the sample is no change-over.
        changeOvers[v].last = a + voice.offset;
      }
      if ((voice.flags & hooks::VF_RELEASE) != 0 && in.sustainLooped != 0) {
        // The sustain loop's bounds give way to the loop's (or the sample's end), as a
        // player on the card reprograms them; the card wraps a position past the new end.
        const VoiceLoop loop = LoopOf(in, false);
        SetLoop(v, loop.mode, a + loop.start, a + loop.end);
      }
      if ((voice.flags & hooks::VF_CUT) != 0) {
        voice.gusVolume = voice.gusTarget;
        StopVoice(v);
        voice.volume = 0;
        voice.gusTarget = 0;
      }
    }
    if (voice.queued != changeOvers[v].slot) {
      if (voice.queued != 0) {
        QueueSample(v, voice);
      } else {
        CancelQueue(v, voice);
      }
    }
    voice.flags = 0;
  }
}

// Ramp bounds hold only the high byte of a volume, so a ramp towards F122h ends by F1h alone. Once
// it has ended, the full 16-bit target is written here.
void FinishRamps() {
  InterruptsOff off;
  // Selecting a voice uses another port and leaves this register selection in place, so it is made
  // once for the loop and repeated only after the writes below have changed it.
  pc::Out8(gusPorts.registerSelect, kReadForm | kRampControl);
  for (int v = 0; v <= hooks::lastVoice && v < hooks::kVoiceCount; ++v) {
    GusSelectVoice(v);
    const std::uint8_t ramp = pc::In8(gusPorts.dataHigh);
    if ((ramp & 3) == 1) {  // the ramp has ended by itself
      // Setting the stop bit also marks the ramp as settled: the test above no longer matches, and
      // the volume is not written again until a new ramp ends.
      GusWrite8(kRampControl, kStop);
      GusWrite16(kVolume, hooks::voiceStates[v].gusTarget);
      pc::Out8(gusPorts.registerSelect, kReadForm | kRampControl);
    }
  }
}

void StartGusTimer(std::uint8_t units) {
  InterruptsOff off;
  pc::In8(gusPorts.irqStatus);
  // The timer counts up from this value until it overflows past 255: 20 units write 236, and 20 x
  // 80 us make 1.6 ms.
  GusWrite8(kTimer1Count, static_cast<std::uint8_t>(256 - units));
  GusWrite8(kTimerControl, kTimer1Interrupt);
  pc::Out8(gusPorts.timerControl, kTimerSelect);
  pc::Out8(gusPorts.timerData, kStartTimer1);
  GusWrite8(kTimerControl, 0);
  GusWrite8(kTimerControl, kTimer1Interrupt);
}

void StopGusTimer() {
  InterruptsOff off;
  pc::In8(gusPorts.irqStatus);
  GusWrite8(kTimerControl, 0);
  pc::Out8(gusPorts.timerControl, kTimerSelect);
  pc::Out8(gusPorts.timerData, kClearTimerFlags);
  pc::In8(gusPorts.irqStatus);
}

void UltraSoundInterrupt(pc::Regs&) {
  pc::Sti();
  const std::uint8_t status = pc::In8(gusPorts.irqStatus);
  if ((status & kStatusTimer1) != 0) {
    GusWrite8(kTimerControl, 0);  // acknowledge and re-arm timer 1
    GusWrite8(kTimerControl, kTimer1Interrupt);
    ServiceVoices();
    hooks::playerTicks.BudgetStep();
  }
  if (deviceConfig.irq > 7) pc::Out8(0xA0, 0x20);
  pc::Out8(0x20, 0x20);
}

// The voices and the pacing values are set up before the 625 Hz timer is started, since its ticks
// use both. SetActiveVoices has already silenced the voices by then.
void StartUltraSound(std::uint8_t vector) {
  SetActiveVoices(13);
  if (OwnTimer()) {
    pc::Out8(gusPorts.mixControl, 0x49);  // latches on, line input off, +0Bh reaches the interrupt latch
    pc::Out8(gusPorts.latch, GusIrqCode(deviceConfig.irq));
    StopGusTimer();
    pc::SetVector(vector, UltraSoundInterrupt);
  } else {
    pc::SetVector(vector, hooks::playerTicks.TimerInterrupt);
  }
  for (int v = 0; v < kVoicesStarted; ++v) {
    SetVolumeNow(v, 0);
    SetPan(v, hooks::voiceStates[v].pan);
    StopVoice(v);
    SetPosition(v, 0);
  }
  hooks::pacing.budgetRefill = hooks::kRestingBudget;
  hooks::pacing.tickBudget = hooks::kRestingBudget;
  hooks::pacing.chainStep = kChainStep;
  if (!OwnTimer()) {
    hooks::playerTicks.SetTimerDivisor(kPitDivisor);
  } else {
    StopGusTimer();
    StartGusTimer(kGusTimerUnits);
  }
}

void StopUltraSound() {
  // The timer is stopped before the voices are touched, so that no further card tick runs
  // FinishRamps on them during shutdown.
  hooks::pacing.chainStep = 0xFFFF;
  if (OwnTimer()) {
    StopGusTimer();
  } else {
    hooks::playerTicks.SetTimerDivisor(kPitGivenBack);
  }
  for (int v = 0; v <= hooks::lastVoice && v < hooks::kVoiceCount; ++v) {
    SetVolumeNow(v, 0);
    // Moves the voice to bytes 0 and 1 of card memory, which ResetUltraSound keeps as silence.
    ParkVoice(v, 0, 0, 0, 1);
    StopVoice(v);
  }
  ResetUltraSound();
  // Has to follow ResetUltraSound, which leaves 09h in this register, with line input off.
  pc::Out8(gusPorts.mixControl, 0x08);  // line input and output on, latches on
}

// A configured port of 210h or above is taken as it stands, without testing for a card. Lower
// values start a search of 210h to 270h in steps of 10h, and kNoCard is stored if nothing answers;
// the port map then stays as it was.
void ProbeUltraSound() {
  if (deviceConfig.port < 0x210) {
    const std::uint16_t saved = deviceConfig.port;
    const GusPorts savedPorts = gusPorts;
    std::uint16_t found = kNoCard;
    for (std::uint16_t base = 0x210; base <= 0x270; base = static_cast<std::uint16_t>(base + 0x10)) {
      deviceConfig.port = base;
      SetGusPorts(base);
      {
        InterruptsOff off;
        GusWrite8(kReset, 0);
      }
      GusDelay();
      GusDelay();
      {
        InterruptsOff off;
        GusWrite8(kReset, 1);
      }
      DramPoke(0, 0xAA);
      // The second byte, at another address, tells memory from a bus that merely returns the last
      // value written: that would read back 55h instead of AAh.
      DramPoke(0x100, 0x55);
      const bool echoed = DramPeek(0) == 0xAA;
      deviceConfig.port = saved;
      if (echoed) {
        found = base;
        break;
      }
    }
    deviceConfig.port = found;
    gusPorts = savedPorts;
  }
  if (deviceConfig.port != kNoCard) SetGusPorts(deviceConfig.port);
}

hooks::OutputPath UltraSoundOutputPath() {
  return hooks::OutputPath{.ClearSampleMemory = ClearGusMemory,
                           .Start = StartUltraSound,
                           .Stop = StopUltraSound,
                           .StoreSample = StoreSampleGus,
                           .ForgetSamples = ForgetGusSamples,
                           .VoicesChanged = VoicesChanged,
                           .ServiceVoices = ServiceVoices,
                           .UpdateVoices = UpdateVoices,
                           .stereoVoicePairs = true};
}

void ResetUltraSoundDriver() {
  rateWord = 7056;
  for (ChangeOver& change : changeOvers) change = {};
  cardVoices = 14;
  gusPorts = GusPorts{};
}

}  // namespace devices
