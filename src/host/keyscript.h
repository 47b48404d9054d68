// Key scripts of the host: "KEY@DOWN_MS[-UP_MS],..." in emulated milliseconds since
// power-on, turned into timed set-1 scan codes (make, then break).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>
#include "pc/time.h"

namespace host {

struct TimedKey {
  pc::Nanos when = 0;
  std::uint8_t scanCode = 0;  // make code, or make + 80h for the release
  friend bool operator==(const TimedKey&, const TimedKey&) = default;
};

// A key without "-UP_MS" comes up this long after it went down.
constexpr pc::Nanos kDefaultKeyHold = 50 * pc::kMillisecond;

// Parses a script into make and break events in script order. On a malformed script
// returns false and describes the first bad entry in `error`.
bool ParseKeyScript(std::string_view script, std::vector<TimedKey>& keys, std::string& error);

// Hands the events to the keyboard controller; call after power-on.
void ScheduleKeys(const std::vector<TimedKey>& keys);

}  // namespace host
