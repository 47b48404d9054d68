/*
 * Splits a key script at its commas and turns each entry into a press and a release, which
 * ScheduleKeys later passes to the keyboard controller. ParseEntry appends its pair only once the
 * name and both times have been accepted. On failure ParseKeyScript empties the list, so the
 * caller gets the whole script or nothing.
 */
#include "host/keyscript.h"

#include <cctype>

#include "pc/keyboard.h"

namespace host {
namespace {

// Twelve digits of milliseconds (about 31 years) keep every time far from overflow.
constexpr std::size_t kMaxDigits = 12;

std::string_view Trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// Takes digits alone, so a sign, a decimal point or an inner space is refused; `out` is written
// only on success.
bool ParseMillis(std::string_view digits, pc::Nanos& out) {
  if (digits.empty() || digits.size() > kMaxDigits) return false;
  pc::Nanos ms = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    ms = ms * 10 + (c - '0');
  }
  out = ms * pc::kMillisecond;
  return true;
}

bool ParseEntry(std::string_view entry, std::vector<TimedKey>& keys, std::string& error) {
  auto fail = [&](const std::string& why) {
    error = "bad key \"" + std::string(entry) + "\": " + why;
    return false;
  };
  std::size_t at = entry.find('@');
  if (at == std::string_view::npos) return fail("expected KEY@DOWN_MS[-UP_MS]");
  std::string name(Trim(entry.substr(0, at)));
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::uint8_t code = pc::ScanCodeForName(name);
  if (code == 0) return fail("unknown key name \"" + name + "\"");

  std::string_view times = Trim(entry.substr(at + 1));
  std::size_t dash = times.find('-');
  pc::Nanos down = 0;
  // Without a dash, `dash` is npos and substr takes all the text.
  if (!ParseMillis(Trim(times.substr(0, dash)), down)) return fail("bad press time");
  // "space@100" is released at 150 ms; "space@100-300" replaces that with 300.
  pc::Nanos up = down + kDefaultKeyHold;
  if (dash != std::string_view::npos) {
    if (!ParseMillis(Trim(times.substr(dash + 1)), up)) return fail("bad release time");
    if (up <= down) return fail("release must come after the press");
  }
  keys.push_back({down, code});
  keys.push_back({up, static_cast<std::uint8_t>(code | pc::kBreak)});
  return true;
}

}  // namespace

bool ParseKeyScript(std::string_view script, std::vector<TimedKey>& keys, std::string& error) {
  keys.clear();
  if (Trim(script).empty()) {
    error = "empty key script";
    return false;
  }
  while (true) {
    std::size_t comma = script.find(',');
    std::string_view entry = Trim(script.substr(0, comma));
    if (entry.empty()) {
      error = "empty entry in key script";
      keys.clear();
      return false;
    }
    if (!ParseEntry(entry, keys, error)) {
      keys.clear();
      return false;
    }
    // Tested after the entry is parsed, so that the last one counts; "a@1," leaves an empty rest,
    // which the next turn refuses.
    if (comma == std::string_view::npos) return true;
    script.remove_prefix(comma + 1);
  }
}

void ScheduleKeys(const std::vector<TimedKey>& keys) {
  for (const TimedKey& k : keys) pc::ScheduleKeyEvent(k.when, k.scanCode);
}

}  // namespace host
