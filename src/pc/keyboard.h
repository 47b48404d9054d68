// The keyboard controller: port 60h holds the last set-1 scan code (make, or make + 80h
// on release); each key event raises IRQ 1.
#pragma once
#include <cstdint>
#include <string_view>
#include "pc/time.h"

namespace pc {

constexpr std::uint8_t kScanEsc = 0x01;
constexpr std::uint8_t kScanEnter = 0x1C;
constexpr std::uint8_t kScanSpace = 0x39;
constexpr std::uint8_t kScanUp = 0x48, kScanLeft = 0x4B, kScanRight = 0x4D, kScanDown = 0x50;
constexpr std::uint8_t kBreak = 0x80;

// A key event at the current moment.
void KeyEvent(std::uint8_t scanCode);
// A key event at a given emulated moment (host key scripts, window events).
void ScheduleKeyEvent(Nanos when, std::uint8_t scanCode);
std::uint8_t LastScanCode();

// Make code of a key name of the key scripts (esc, space, enter, a-z, 0-9, up, down,
// left, right); 0 for an unknown name.
std::uint8_t ScanCodeForName(std::string_view name);

void ResetKeyboard();

}  // namespace pc
