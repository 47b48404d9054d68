#include "player/timer.h"

#include "hooks/output.h"
#include "hooks/ticks.h"
#include "pc/ports.h"
#include "player/engine/control.h"
#include "player/engine/sequencer.h"
#include "player/engine/state.h"
#include "player/rules.h"

namespace player {
namespace {

constexpr std::uint16_t kBudgetStep = 16;  // one interrupt, in sixteenths
// Sixteenths of a 625 Hz interrupt in 2.5 s: the budget of a tick times its tempo.
constexpr std::uint32_t kBudgetTimesTempo = 25000;

// The part of numerator / divisor beyond its whole number, in 1/2^32.
std::uint32_t Fraction(std::uint64_t numerator, std::uint64_t divisor) {
  return static_cast<std::uint32_t>(((numerator % divisor) << 32) / divisor);
}

// Carries a fraction on; 1 when what is carried passes a whole unit.
std::uint16_t Carry(std::uint32_t fraction, std::uint32_t& carried) {
  const std::uint32_t before = carried;
  carried += fraction;
  return carried < before ? 1 : 0;
}

}  // namespace

void SetTimerDivisor(std::uint16_t divisor) {
  pc::Cli();
  pc::Out8(0x43, 0x36);  // channel 0, low byte then high byte, mode 3
  pc::Out8(0x40, static_cast<std::uint8_t>(divisor));
  pc::Out8(0x40, static_cast<std::uint8_t>(divisor >> 8));
  pc::Sti();
}

void RunTickBudget() {
  hooks::pacing.tickBudget = static_cast<std::uint16_t>(hooks::pacing.tickBudget - kBudgetStep);
  if (hooks::pacing.tickBudget < kBudgetStep) {
    // The requests of the previous tick reach the card before the next tick makes new ones.
    if (hooks::outputPath.UpdateVoices != nullptr) hooks::outputPath.UpdateVoices();
    if (playerState.playing != 0) SequencerTick();
    const std::uint32_t refill = hooks::pacing.budgetRefill + Carry(hooks::pacing.budgetFraction, hooks::pacing.budgetCarried);
    hooks::pacing.tickBudget = static_cast<std::uint16_t>(hooks::pacing.tickBudget + refill);
  }
}

void PaceTicks(std::uint32_t tempo, bool rounded) {
  hooks::TickPacing& p = hooks::pacing;
  const bool exact = rules.exactTicks;
  p.exact = exact ? 1 : 0;
  p.budgetRefill = static_cast<std::uint16_t>(((rounded && !exact ? tempo / 2 : 0) + kBudgetTimesTempo) / tempo);
  p.budgetFraction = exact ? Fraction(kBudgetTimesTempo, tempo) : 0;
  if (hooks::outputPath.MixRate != nullptr) {
    const std::uint32_t rate = hooks::outputPath.MixRate();
    p.tickSamples = hooks::SamplesPerTick(rate, tempo);
    p.samplesPerTick = p.tickSamples;
    p.samplesFraction = exact ? Fraction(std::uint64_t{rate} * 10, std::uint64_t{tempo} * 4) : 0;
  }
}

void MixerTick() {
  SequencerTick();
  hooks::TickPacing& p = hooks::pacing;
  if (p.samplesFraction != 0) {
    p.samplesPerTick = static_cast<std::uint16_t>(p.tickSamples + Carry(p.samplesFraction, p.samplesCarried));
  }
}

void TimerInterrupt(pc::Regs& regs) {
  pc::Cli();
  if (hooks::outputPath.ServiceVoices != nullptr) hooks::outputPath.ServiceVoices();
  RunTickBudget();
  // The previous handler runs chainStep / 65536 of the interrupts: 18.2 Hz at 625 Hz.
  const std::uint16_t before = hooks::pacing.chainAccumulator;
  hooks::pacing.chainAccumulator = static_cast<std::uint16_t>(before + hooks::pacing.chainStep);
  if (hooks::pacing.chainAccumulator < before && savedVector != nullptr) {
    pc::CallAsInterrupt(savedVector, regs);  // it acknowledges the interrupt controller itself
  } else {
    pc::Out8(0x20, 0x20);
  }
}

}  // namespace player
