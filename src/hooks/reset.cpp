/*
 * Assigns the hooks' globals their starting values without calling any installed procedure.
 */
#include "hooks/reset.h"

#include "hooks/output.h"
#include "hooks/patternstore.h"
#include "hooks/ticks.h"
#include "hooks/voices.h"

namespace hooks {

void ResetHooks() {
  patternStore = PatternStore{};
  patternSize = 0;
  for (VoiceState& voice : voiceStates) voice = VoiceState{};
  lastVoice = 0;
  pacing = TickPacing{};
  playerTicks = PlayerTicks{};
  heardObserver = nullptr;
  // Stop is lost with the table, so a started card must be silenced before this.
  outputPath = OutputPath{};
  mixAmplification = kPlainAmplification;
  sampleCursor = 0;
  for (std::uint32_t& address : SampleAddress) address = 0;
  loadBuffer = nullptr;
}

}  // namespace hooks
