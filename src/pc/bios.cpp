/*
 * Plays the BIOS of the emulated machine: timer, keyboard and video services that keep their state
 * in the BIOS data area. ResetBios prepares that state, copies the fonts in and installs the
 * handlers as interrupt vectors. A key press goes from port 60h through BiosKeyboardHandler into a
 * ring of words, from which BiosReadKey takes it, directly or for KeyboardBios.
 */
#include "pc/bios.h"

#include <cstring>

#include "pc/console.h"
#include "pc/font.h"
#include "pc/keyboard.h"
#include "pc/ports.h"
#include "pc/time.h"
#include "pc/vga.h"

namespace pc {
namespace {

// The key buffer in the data area: head and tail offsets, 16 words at 0040:001E.
constexpr std::uint32_t kKeyHead = 0x41A;
constexpr std::uint32_t kKeyTail = 0x41C;
constexpr std::uint16_t kKeyBufferStart = 0x1E;
constexpr std::uint16_t kKeyBufferEnd = 0x3E;
constexpr std::uint32_t kVideoModeByte = 0x449;

// ASCII of the set-1 make codes 00h..39h without shift.
constexpr char kAscii[0x3A] = {
    0,   27,  '1', '2', '3', '4', '5', '6', '7', '8', '9', '0', '-', '=', 8,   9,
    'q', 'w', 'e', 'r', 't', 'y', 'u', 'i', 'o', 'p', '[', ']', 13,  0,   'a', 's',
    'd', 'f', 'g', 'h', 'j', 'k', 'l', ';', '\'', '`', 0,  '\\', 'z', 'x', 'c', 'v',
    'b', 'n', 'm', ',', '.', '/', 0,   '*', 0,   ' '};

// Steps one word on and wraps at the end: 1Eh leads to 20h, and 3Ch leads back to 1Eh.
std::uint16_t NextSlot(std::uint16_t offset) {
  offset = static_cast<std::uint16_t>(offset + 2);
  return offset >= kKeyBufferEnd ? kKeyBufferStart : offset;
}

void UserTick(Regs&) {}

}  // namespace

void BiosTimerHandler(Regs& regs) {
  std::uint32_t ticks = Peek32(kBiosTickCount) + 1;
  // The count stays below kTicksPerDay; the tick that would reach it sets the midnight byte and
  // starts again from 0.
  if (ticks >= kTicksPerDay) {
    ticks = 0;
    Poke8(kBiosMidnight, 1);
  }
  Poke32(kBiosTickCount, ticks);
  Int(0x1C, regs);
  Out8(0x20, 0x20);
}

void BiosKeyboardHandler(Regs&) {
  std::uint8_t scan = In8(0x60);
  if ((scan & kBreak) == 0) {
    std::uint16_t tail = Peek16(kKeyTail);
    std::uint16_t next = NextSlot(tail);
    // Head equal to tail means empty, so one slot must stay unused: the 16 words hold at most 15
    // keys.
    if (next != Peek16(kKeyHead)) {  // a full buffer drops the key
      char ascii = scan < sizeof kAscii ? kAscii[scan] : 0;
      // Scan code in the high byte, ASCII in the low: the A key (1Eh) is stored as 1E61h.
      Poke16(kBiosDataArea + tail, static_cast<std::uint16_t>((scan << 8) | static_cast<std::uint8_t>(ascii)));
      Poke16(kKeyTail, next);
    }
  }
  Out8(0x20, 0x20);
}

bool BiosKeyPending() { return Peek16(kKeyHead) != Peek16(kKeyTail); }

std::uint16_t BiosReadKey() {
  std::uint16_t head = Peek16(kKeyHead);
  if (head == Peek16(kKeyTail)) return 0;
  std::uint16_t key = Peek16(kBiosDataArea + head);
  Poke16(kKeyHead, NextSlot(head));
  return key;
}

std::uint32_t BiosTicks() { return Peek32(kBiosTickCount); }

void VideoBios(Regs& regs) {
  switch (regs.ah()) {
    case 0x00:
      SetVideoMode(regs.al() & 0x7F);
      Poke8(kVideoModeByte, regs.al() & 0x7F);
      con::Home();
      break;
    case 0x02:
      SetCursor(regs.dh(), regs.dl());
      break;
    case 0x0F:
      regs.set_al(VideoMode());
      regs.set_ah(VideoMode() == kModeGraphics ? 40 : 80);
      break;
    case 0x11:
      if (regs.al() == 0x30) {
        std::uint32_t table = 0;
        if (regs.bh() == 6) {
          table = kFont8x16Address;
          regs.cx = 16;
        } else if (regs.bh() == 1 || regs.bh() == 3) {
          table = kFont8x8Address;
          regs.cx = 8;
        }
        // Splits the linear address into a segment and an offset of 0 to 15. For other selectors
        // ES:BP and CX stay as the caller set them.
        if (table != 0) {
          regs.es = static_cast<std::uint16_t>(table >> 4);
          regs.bp = static_cast<std::uint16_t>(table & 15);
        }
        regs.dx = static_cast<std::uint16_t>((regs.dx & 0xFF00) | 24);  // rows on screen - 1
      }
      break;
    default:
      break;
  }
}

void KeyboardBios(Regs& regs) {
  switch (regs.ah()) {
    case 0x00:
    case 0x10:
      // Waits for a key with interrupts enabled, as the BIOS does.
      Sti();
      while (!BiosKeyPending()) Idle();
      regs.ax = BiosReadKey();
      break;
    case 0x01:
    case 0x11:
      // The key is only looked at here; it stays in the buffer until function 00h or 10h takes it.
      regs.zero = !BiosKeyPending();
      if (!regs.zero) regs.ax = Peek16(kBiosDataArea + Peek16(kKeyHead));
      break;
    default:
      break;
  }
}

void ResetBios() {
  Poke16(kKeyHead, kKeyBufferStart);
  Poke16(kKeyTail, kKeyBufferStart);
  Poke32(kBiosTickCount, 0);
  Poke8(kBiosMidnight, 0);
  Poke8(kVideoModeByte, kModeText);
  // The glyphs must lie in emulated memory, because programs read them through the ES:BP that INT
  // 10h returns.
  std::memcpy(PhysPtr(kFont8x16Address), kFont8x16, sizeof kFont8x16);
  std::memcpy(PhysPtr(kFont8x8Address), kFont8x8, sizeof kFont8x8);
  SetVector(0x08, BiosTimerHandler);
  SetVector(0x09, BiosKeyboardHandler);
  SetVector(0x10, VideoBios);
  SetVector(0x16, KeyboardBios);
  SetVector(0x1C, UserTick);
}

}  // namespace pc
