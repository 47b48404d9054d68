#include "selfcheck.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "pc/audio.h"
#include "pc/console.h"
#include "pc/cpu.h"
#include "pc/memory.h"
#include "pc/ports.h"
#include "pc/time.h"
#include "pc/trace.h"
#include "pc/vga.h"

namespace selfcheck {
namespace {

// Emulated seconds the key wait lasts before the check goes on by itself.
constexpr int kKeyWaitSeconds = 10;

void SetMode(std::uint8_t mode) {
  pc::Regs r;
  r.ax = mode;
  pc::Int(0x10, r);
}

// Waits for the start of the next vertical retrace (bit 3 of 3DAh).
void WaitRetrace() {
  while ((pc::In8(0x3DA) & 8) != 0) {}
  while ((pc::In8(0x3DA) & 8) == 0) {}
}

// A grey-blue ramp over the first 64 entries, a red ramp over the next 64, a green one,
// and a bright band for the border colours.
void LoadRamp(int phase) {
  pc::Out8(0x3C8, 0);
  for (int i = 0; i < 256; ++i) {
    int v = (i + phase) & 63;
    int band = i >> 6;
    pc::Out8(0x3C9, static_cast<std::uint8_t>(band == 1 ? v : band == 3 ? 63 : v / 2));
    pc::Out8(0x3C9, static_cast<std::uint8_t>(band == 2 ? v : band == 3 ? 63 : v / 2));
    pc::Out8(0x3C9, static_cast<std::uint8_t>(band == 0 ? v : band == 3 ? 63 : 0));
  }
}

// Diagonal bands in the three ramps with a white frame around the screen.
void DrawFrame() {
  std::uint8_t* screen = pc::PhysPtr(pc::kGraphicsMemory);
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      int band = (y * 3) / 200;
      std::uint8_t colour = static_cast<std::uint8_t>(band * 64 + ((x + y) & 63));
      if (x < 2 || x >= 318 || y < 2 || y >= 198) colour = 255;
      screen[y * 320 + x] = colour;
    }
  }
}

// One second of a 440 Hz beep at 22,050 Hz, 8-bit mono, straight to the audio output.
void Beep() {
  constexpr std::uint32_t kRate = 22'050;
  std::vector<std::uint8_t> tone(kRate);
  for (std::size_t i = 0; i < tone.size(); ++i) {
    double s = std::sin(2 * 3.14159265358979 * 440.0 * static_cast<double>(i) / kRate);
    tone[i] = static_cast<std::uint8_t>(128 + std::lround(s * 40));
  }
  pc::AudioBlock block;
  block.start = pc::Now();
  block.rate = kRate;
  block.format = pc::SampleFormat::U8Mono;
  block.data = tone.data();
  block.frames = tone.size();
  pc::WriteAudio(block);
}

bool KeyPending() {
  pc::Regs r;
  r.ax = 0x0100;
  pc::Int(0x16, r);
  return !r.zero;
}

}  // namespace

void SelfCheckMain() {
  SetMode(pc::kModeText);
  pc::con::WriteLn("Machine self-check: mode 13h, DAC ramp, retraces, a beep, a key wait.");
  pc::con::Delay(500);
  SetMode(pc::kModeGraphics);
  LoadRamp(0);
  DrawFrame();
  Beep();
  // The ramp cycles once per retrace until a key is pressed or the wait runs out.
  const pc::Nanos until = pc::Now() + kKeyWaitSeconds * pc::kSecond;
  int phase = 0;
  while (!KeyPending() && pc::Now() < until) {
    WaitRetrace();
    LoadRamp(++phase);
  }
  if (KeyPending()) {
    pc::Regs r;
    r.ax = 0;
    pc::Int(0x16, r);
    pc::Trace("key " + std::to_string(r.ax >> 8));
  }
  SetMode(pc::kModeText);
  pc::con::WriteLn("Machine self-check done.");
}

}  // namespace selfcheck
