/*
 * Holds a single scan code as the keyboard's output: KeyEvent stores it, marks the buffer full and
 * raises IRQ 1, and a read of port 60h returns it and clears the mark. There is no queue, so a
 * code not read before the next event is overwritten. Scheduled events take the same path when
 * their moment comes.
 */
#include "pc/keyboard.h"

#include "pc/pic.h"
#include "pc/ports.h"

namespace pc {
namespace {

std::uint8_t lastScanCode = 0;
bool outputFull = false;

std::uint8_t ReadPort(void*, std::uint16_t port) {
  if (port == 0x60) {
    // Only the mark is cleared; reading again gives the same code.
    outputFull = false;
    return lastScanCode;
  }
  // 64h status: bit 0 output buffer full, bit 2 system flag, bit 4 keyboard enabled.
  return static_cast<std::uint8_t>(0x14 | (outputFull ? 1 : 0));
}

void DeliverEvent(void*, std::uint64_t scanCode) { KeyEvent(static_cast<std::uint8_t>(scanCode)); }

}  // namespace

void KeyEvent(std::uint8_t scanCode) {
  lastScanCode = scanCode;
  outputFull = true;
  // Raised last, so that a handler reading port 60h finds the new code.
  RaiseIrq(1);
}

void ScheduleKeyEvent(Nanos when, std::uint8_t scanCode) { Schedule(when, DeliverEvent, nullptr, scanCode); }

std::uint8_t LastScanCode() { return lastScanCode; }

std::uint8_t ScanCodeForName(std::string_view name) {
  struct Named {
    std::string_view name;
    std::uint8_t code;
  };
  static constexpr Named kNamed[] = {
      {"esc", kScanEsc},   {"enter", kScanEnter}, {"space", kScanSpace}, {"up", kScanUp},
      {"down", kScanDown}, {"left", kScanLeft},   {"right", kScanRight},
  };
  for (const Named& n : kNamed) {
    if (n.name == name) return n.code;
  }
  // Matching is exact, so a capital letter finds no row and gives 0.
  if (name.size() != 1) return 0;
  static constexpr std::string_view kRows[] = {"1234567890", "qwertyuiop", "asdfghjkl", "zxcvbnm"};
  static constexpr std::uint8_t kRowStart[] = {0x02, 0x10, 0x1E, 0x2C};
  for (int r = 0; r < 4; ++r) {
    std::size_t at = kRows[r].find(name[0]);
    // Codes run on along a row: "e" is at index 2 of the second row, so 10h + 2 = 12h.
    if (at != std::string_view::npos) return static_cast<std::uint8_t>(kRowStart[r] + at);
  }
  return 0;
}

void ResetKeyboard() {
  lastScanCode = 0;
  outputFull = false;
  RegisterPorts(0x60, 1, ReadPort, nullptr, nullptr, kPortEventDriven);
  RegisterPorts(0x64, 1, ReadPort, nullptr, nullptr, kPortEventDriven);
}

}  // namespace pc
