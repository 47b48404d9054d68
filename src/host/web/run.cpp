#include "host/web/run.h"

#include "host/keyscript.h"
#include "host/exitcodes.h"
#include "host/tracefile.h"
#include "host/web/webhost.h"
#include "pc/runtime.h"
#include "pc/vga.h"

namespace host::web {
namespace {

// The settings a card's set-up utility writes for each card the page offers.
constexpr const char* kBlasterSb16 = "A220 I7 D1 H5 T6";
constexpr const char* kUltraSound = "240,3,3,11,5";

}  // namespace

bool ConfigForCard(std::string_view card, pc::MachineConfig& config) {
  config.directory = kDosDirectory;
  config.environment.clear();
  config.blaster = {};
  config.ultrasound = {};
  if (card == "sb16") {
    config.environment.emplace_back("BLASTER", kBlasterSb16);
    config.blaster = pc::BlasterCardFromEnv(kBlasterSb16);
  } else if (card == "gus") {
    config.environment.emplace_back("ULTRASND", kUltraSound);
    config.ultrasound = pc::UltraSoundCardFromEnv(kUltraSound);
  } else if (card != "none") {
    return false;
  }
  return true;
}

int RunInPage(const PageChoices& choices, void (*program)(), void (*reset)(), std::string& error) {
  pc::MachineConfig config;
  if (!ConfigForCard(choices.card, config)) {
    error = "unknown card \"" + choices.card + "\" (sb16, gus or none)";
    return kExitBadOptions;
  }
  std::vector<TimedKey> keys;
  if (!choices.keys.empty() && !ParseKeyScript(choices.keys, keys, error)) return kExitBadOptions;
  TraceFile trace;
  if (!trace.Open(kTracePath, error)) return kExitBadOptions;

  WebHost host(&trace, choices.soundRate);
  reset();
  pc::PowerOn(config, &host);
  ScheduleKeys(keys);
  const int code = pc::rt::RunProgram(program);
  trace.Finish(pc::Now(), code);
  // The display goes on showing what the card shows: one more frame draws the screen the
  // program left (the text screen after a normal end or Esc).
  host.ProgramEnded(pc::Now());
  pc::Advance(pc::kFramePeriod);
  pc::PowerOn(pc::Config(), nullptr);
  return code;
}

}  // namespace host::web
