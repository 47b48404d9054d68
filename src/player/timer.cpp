#include "player/timer.h"

#include "hooks/output.h"
#include "hooks/ticks.h"
#include "pc/ports.h"
#include "player/engine/control.h"
#include "player/engine/sequencer.h"
#include "player/engine/state.h"

namespace player {
namespace {

constexpr std::uint16_t kBudgetStep = 16;  // one interrupt, in sixteenths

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
    hooks::pacing.tickBudget = static_cast<std::uint16_t>(hooks::pacing.tickBudget + hooks::pacing.budgetRefill);
  }
}

void PaceMixer(std::uint32_t tempo) {
  if (hooks::outputPath.MixRate != nullptr) {
    hooks::pacing.samplesPerTick = hooks::SamplesPerTick(hooks::outputPath.MixRate(), tempo);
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
