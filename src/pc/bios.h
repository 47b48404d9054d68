// The BIOS: the timer handler on vector 08h with the tick counter at 0040:006Ch, the
// keyboard handler on vector 09h with its 16-entry key buffer, the video services on
// INT 10h (mode set, cursor, font information 1130h) and the keyboard services on INT 16h.
#pragma once
#include <cstdint>
#include "pc/cpu.h"
#include "pc/memory.h"

namespace pc {

constexpr std::uint32_t kBiosTickCount = 0x46C;  // 32-bit ticks since midnight
constexpr std::uint32_t kBiosMidnight = 0x470;   // set when the count passes 1800B0h
constexpr std::uint32_t kTicksPerDay = 0x1800B0;
constexpr std::uint32_t kFont8x16Address = kVideoRom + 0x1000;
constexpr std::uint32_t kFont8x8Address = kVideoRom + 0x2000;

void BiosTimerHandler(Regs& regs);     // vector 08h at power-on
void BiosKeyboardHandler(Regs& regs);  // vector 09h
void VideoBios(Regs& regs);            // INT 10h
void KeyboardBios(Regs& regs);         // INT 16h

std::uint32_t BiosTicks();
bool BiosKeyPending();  // the key buffer is not empty
std::uint16_t BiosReadKey();  // scan code << 8 | ASCII, 0 when empty

// Power-on: data area, fonts in the video ROM, vectors 08h, 09h, 10h, 16h, 43h.
void ResetBios();

}  // namespace pc
