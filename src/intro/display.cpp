/*
 * Sets and fades the VGA colours through the DAC's ports and copies whole frames to the screen.
 * The fades from black and from white compute each step from SavedPalette, so the wanted colours
 * must be there before they start; FadeOut lowers whatever the DAC holds and needs no saved copy.
 * WaitRetrace and the caller's delay pace the fades, and those that call CheckEscape can end the
 * program midway.
 */
#include "intro/display.h"

#include <cstring>

#include "intro/globals.h"
#include "intro/intro.h"
#include "intro/round.h"
#include "pc/console.h"
#include "pc/memory.h"
#include "pc/ports.h"

namespace intro {
namespace {

constexpr std::uint16_t kDacReadIndex = 0x3C7;
constexpr std::uint16_t kDacWriteIndex = 0x3C8;
constexpr std::uint16_t kDacData = 0x3C9;
constexpr std::uint16_t kInputStatus = 0x3DA;
constexpr std::uint8_t kRetraceBit = 0x08;

// A rounded component as its byte goes out to the DAC (a 64 goes out as 64 and the DAC
// keeps 0).
std::uint8_t RoundComponent(double value) { return static_cast<std::uint8_t>(Round(value) & 0xFF); }

// The DAC hands out red, green and blue on successive reads, so the three reads must stay in this
// order.
void ReadDacColor(int index, std::uint8_t rgb[3]) {
  pc::Out8(kDacReadIndex, static_cast<std::uint8_t>(index));
  rgb[0] = pc::In8(kDacData);
  rgb[1] = pc::In8(kDacData);
  rgb[2] = pc::In8(kDacData);
}

}  // namespace

void SetDacColor(std::uint8_t index, std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  pc::Out8(kDacWriteIndex, index);
  pc::Out8(kDacData, red);
  pc::Out8(kDacData, green);
  pc::Out8(kDacData, blue);
}

// Waits for a retrace to begin, then for it to end; without the first loop a call between retraces
// would return at once. A call during a retrace returns at the end of that same one.
void WaitRetrace() {
  while ((pc::In8(kInputStatus) & kRetraceBit) == 0) {
  }
  while ((pc::In8(kInputStatus) & kRetraceBit) != 0) {
  }
}

void BlackPalette() {
  for (int c = 0; c <= 255; ++c) SetDacColor(static_cast<std::uint8_t>(c), 0, 0, 0);
}

// Entry 0 is left out: SavedPalette[0] keeps what it held, and a later blend that starts at 0 uses
// that.
void SavePalette() {
  for (int c = 1; c <= 255; ++c) ReadDacColor(c, SavedPalette[c]);
}

void BlendSavedPalette(int first, int last, double t, double w) {
  for (int c = first; c <= last; ++c) {
    const std::uint8_t* s = SavedPalette[c];
    SetDacColor(static_cast<std::uint8_t>(c), RoundComponent(s[0] * t + w), RoundComponent(s[1] * t + w),
                RoundComponent(s[2] * t + w));
  }
}

void FadeInFromBlack(int first, int last, std::uint16_t delay) {
  for (int i = 0; i <= 63; ++i) {
    const double t = i / 63.0;
    const double u = 0.0 - t;
    const double w = u * u;  // t squared: each entry ends one above its saved value
    BlendSavedPalette(first, last, t, w);
    CheckEscape();
    WaitRetrace();
    pc::con::Delay(delay);
  }
}

void FlashFromWhite(int first, int last, std::uint16_t delay) {
  for (int c = first; c <= last; ++c) SetDacColor(static_cast<std::uint8_t>(c), 255, 255, 255);
  for (int i = 0; i <= 63; ++i) {
    const double t = i / 63.0;
    // Runs from 63 at i = 0, where the saved colours drop out, to 0 at i = 63, where they stand
    // exactly.
    const double w = (1.0 - t) * 63.0;
    BlendSavedPalette(first, last, t, w);
    pc::con::Delay(delay);
    WaitRetrace();
  }
}

void FadeOut(int first, int last, std::uint16_t delay) {
  // A component is at most 63 in the six-bit DAC, so 64 steps of one bring each down to 0.
  for (int i = 0; i <= 63; ++i) {
    for (int c = first; c <= last; ++c) {
      std::uint8_t rgb[3];
      ReadDacColor(c, rgb);
      for (std::uint8_t& v : rgb) v = v > 0 ? static_cast<std::uint8_t>(v - 1) : 0;
      SetDacColor(static_cast<std::uint8_t>(c), rgb[0], rgb[1], rgb[2]);
    }
    CheckEscape();
    WaitRetrace();
    pc::con::Delay(delay);
  }
}

// Red from 0 to 63 over entries 1..30: n is 30, the step 64 * 256 / 30 = 546, and entry 30 gets 29
// * 546 / 256 = 61. The last entry is one step short of the end, which keeps the +1 from carrying
// a component past 63.
void GradientRamp(std::uint8_t red1, std::uint8_t green1, std::uint8_t blue1, std::uint8_t red2,
                  std::uint8_t green2, std::uint8_t blue2, int first, int last) {
  if (first > last) return;  // also keeps the step division away from n = 0
  // 8.8 fixed point; the +1 makes each step one 256th larger than the plain difference.
  const std::int32_t n = last - first + 1;
  std::int32_t r = red1 * 256, g = green1 * 256, b = blue1 * 256;
  const std::int32_t dr = ((red2 - red1 + 1) * 256) / n;
  const std::int32_t dg = ((green2 - green1 + 1) * 256) / n;
  const std::int32_t db = ((blue2 - blue1 + 1) * 256) / n;
  for (int c = first; c <= last; ++c) {
    SetDacColor(static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(r / 256),
                static_cast<std::uint8_t>(g / 256), static_cast<std::uint8_t>(b / 256));
    r += dr;
    g += dg;
    b += db;
  }
}

void ClearBuffer(std::uint8_t* frame) { std::memset(frame, 0, kFrameBytes); }

void ShowBuffer(const std::uint8_t* frame) {
  std::memcpy(pc::PhysPtr(pc::kGraphicsMemory), frame, kFrameBytes);
}

}  // namespace intro
