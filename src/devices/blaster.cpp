#include "devices/blaster.h"

#include "devices/config.h"
#include "devices/dmacontroller.h"
#include "devices/mixer.h"
#include "pc/cpu.h"
#include "pc/memory.h"
#include "pc/ports.h"
#include "pc/time.h"

namespace devices {
namespace {

constexpr std::uint16_t kReset = 0x06;
constexpr std::uint16_t kWrite = 0x0C;
constexpr std::uint16_t kAck8 = 0x0E;
constexpr std::uint16_t kAck16 = 0x0F;
constexpr std::uint32_t kTickCount = 0x46C;  // 0040:006Ch

// The block length field: one half of the DMA buffer, 1024 samples.
constexpr std::uint8_t kLengthLow = 0xFF;
constexpr std::uint8_t kLengthHigh = 0x03;

std::uint16_t Port(std::uint16_t offset) { return static_cast<std::uint16_t>(deviceConfig.port + offset); }

std::uint8_t TimeConstant() {
  return static_cast<std::uint8_t>(256 - 1000000 / deviceConfig.mixRate);
}

// Waits until the BIOS tick counter has moved on from `from`. The counter normally
// moves to from + 1; at midnight it goes back to 0 instead, which ends the wait too.
std::uint32_t WaitForNextTick(std::uint32_t from) {
  std::uint32_t now;
  while ((now = pc::Peek32(kTickCount)) == from) pc::Idle();
  return now;
}

// Starts the next block on the half the DMA channel points at.
void StartBlock() {
  switch (deviceConfig.deviceId) {
    case DevSbHighSpeed:
      DspWrite(0x48);
      DspWrite(kLengthLow);
      DspWrite(kLengthHigh);
      DspWrite(0x91);
      break;
    case DevSb16:
      DspWrite(0xB0);
      DspWrite(0x00);  // mono, unsigned
      DspWrite(kLengthLow);
      DspWrite(kLengthHigh);
      break;
    default:
      DspWrite(0x14);
      DspWrite(kLengthLow);
      DspWrite(kLengthHigh);
      break;
  }
}

}  // namespace

// The end of a block: the card is restarted first, on the half filled last time, and
// only then is the other half mixed.
void BlasterInterrupt(pc::Regs&) {
  RepointDma();
  pc::In8(Port(deviceConfig.deviceId == DevSb16 ? kAck16 : kAck8));
  StartBlock();
  // A card restarted within a sample period of the end of its block goes on from that
  // end without a pause; one restarted later starts on the last command byte.
  const std::int64_t period = SamplePeriodNs();
  const std::int64_t ended = blockStartedAt + std::int64_t{kHalfSamples} * period;
  blockStartedAt = pc::Now() - ended < period ? ended : pc::Now();
  // Mixing runs with interrupts enabled; the controller is not yet acknowledged, so this
  // line cannot interrupt itself and lower-priority lines wait.
  pc::Sti();
  halfOffset = halfOffset == 0 ? kHalfSamples : 0;
  FillHalf();
  if (deviceConfig.irq >= 8) pc::Out8(0xA0, 0x20);
  pc::Out8(0x20, 0x20);
}

void DspWrite(std::uint8_t value) {
  for (int i = 0; i < 59999; ++i) {
    if ((pc::In8(Port(kWrite)) & 0x80) == 0) break;
  }
  pc::Out8(Port(kWrite), value);
}

void DspReset() {
  // The pulse lasts until the next BIOS tick, followed by one whole tick of rest.
  std::uint32_t t = pc::Peek32(kTickCount);
  pc::Out8(Port(kReset), 1);
  t = WaitForNextTick(t);
  pc::Out8(Port(kReset), 0);
  WaitForNextTick(t);
}

void StartBlaster(std::uint8_t vector) {
  if (deviceConfig.mixRate > deviceConfig.maxMixRate) deviceConfig.mixRate = deviceConfig.maxMixRate;
  // The rate the time constant really gives.
  deviceConfig.mixRate = static_cast<std::uint16_t>(1000000 / (1000000 / deviceConfig.mixRate));
  AllocateMixer();
  pc::In8(Port(kAck8));
  if (deviceConfig.deviceId == DevSb16) pc::In8(Port(kAck16));
  DspReset();
  DspWrite(0xD1);
  DspWrite(deviceConfig.deviceId == DevSb16 ? 0xD5 : 0xD0);
  StopDma();
  pc::SetVector(vector, BlasterInterrupt);
  ProgramDma();  // the first block plays half 0, which holds silence
  DspWrite(0x40);
  DspWrite(TimeConstant());
  StartBlock();
  blockStartedAt = pc::Now();
}

void StopBlaster() {
  StopDma();
  switch (deviceConfig.deviceId) {
    case DevSbHighSpeed:
      DspWrite(0xD3);
      DspWrite(0xD0);
      DspWrite(0xDA);
      DspWrite(0xD0);
      break;
    case DevSb16:
      DspWrite(0xD3);
      DspWrite(0xD5);
      DspWrite(0xD9);
      DspWrite(0xD5);
      break;
    default:
      DspWrite(0xD3);
      DspWrite(0xD0);
      break;
  }
  DspReset();
  FreeMixer();
}

hooks::OutputPath BlasterOutputPath() {
  return hooks::OutputPath{.Start = StartBlaster,
                           .Stop = StopBlaster,
                           .StoreSample = StoreSampleEms,
                           .ForgetSamples = ForgetEmsSamples,
                           .FreeSamples = FreeEmsSamples,
                           .MixRate = [] { return deviceConfig.mixRate; }};
}

}  // namespace devices
