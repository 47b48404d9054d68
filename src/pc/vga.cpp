#include "pc/vga.h"

#include <array>
#include <cstring>

#include "pc/font.h"
#include "pc/machine.h"
#include "pc/memory.h"
#include "pc/ports.h"
#include "pc/trace.h"

namespace pc {
namespace {

constexpr std::uint16_t kDacReadIndexPort = 0x3C7;
constexpr std::uint16_t kDacWriteIndexPort = 0x3C8;
constexpr std::uint16_t kDacDataPort = 0x3C9;
constexpr std::uint16_t kInputStatusPort = 0x3DA;

// Input status 1: bit 3 vertical retrace, bit 0 display disabled. Bit 0 mirrors bit 3
// (the horizontal blanking is not modelled), so the register changes only at the
// retrace events and a status poll may skip ahead to the next one.
constexpr std::uint8_t kStatusRetrace = 0x08;
constexpr std::uint8_t kStatusDisplayDisabled = 0x01;

constexpr int kTextColumns = 80;
constexpr int kTextRows = 25;
constexpr std::uint32_t kGraphicsBytes = 320 * 200;

// The 16 colours of the text attributes (and the first 16 of the 256-colour palette).
constexpr std::uint8_t kEgaColours[16][3] = {
    {0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},  {42, 0, 0},   {42, 0, 42},
    {42, 21, 0},  {42, 42, 42}, {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
    {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}};

constexpr std::uint8_t kGreys[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};

// The hue ramps of the default palette: three intensities, each at three saturations.
// A ramp of 24 entries walks the colour wheel blue, magenta, red, yellow, green, cyan and
// back towards blue, moving one component at a time through these five levels.
constexpr std::uint8_t kRampLevels[9][5] = {
    {0, 16, 31, 47, 63}, {31, 39, 47, 55, 63}, {45, 49, 54, 58, 63},
    {0, 7, 14, 21, 28},  {14, 17, 21, 24, 28}, {20, 22, 24, 26, 28},
    {0, 4, 8, 12, 16},   {8, 10, 12, 14, 16},  {11, 12, 13, 15, 16}};

struct Vga {
  std::array<std::uint8_t, 768> dac{};
  std::uint8_t writeIndex = 0;
  std::uint8_t writeComponent = 0;  // 0..2: red, green, blue of the entry being written
  std::uint8_t readIndex = 0;
  std::uint8_t readComponent = 0;
  bool lastAccessRead = false;  // what 3C7h reports: the DAC's read or write state
  std::uint8_t mode = kModeText;
  bool retrace = false;
  std::uint64_t frame = 0;  // the frame whose retrace comes next (or is running)
  std::uint16_t cursorRow = 0, cursorColumn = 0;
};

Vga vga;

void SetEntry(int index, const std::uint8_t rgb[3]) {
  std::memcpy(&vga.dac[static_cast<std::size_t>(index) * 3], rgb, 3);
}

void LoadTextColours() {
  vga.dac.fill(0);
  for (int c = 0; c < 16; ++c) SetEntry(c, kEgaColours[c]);
}

void LoadDefaultPalette() {
  vga.dac.fill(0);
  int c = 0;
  for (; c < 16; ++c) SetEntry(c, kEgaColours[c]);
  for (std::uint8_t g : kGreys) {
    const std::uint8_t rgb[3] = {g, g, g};
    SetEntry(c++, rgb);
  }
  for (const auto& levels : kRampLevels) {
    // Start at pure blue: red rises, then blue falls, green rises, red falls, blue rises,
    // green falls; four steps per phase make the 24 entries.
    int r = 0, g = 0, b = 4;
    static constexpr int kPhase[6][2] = {{0, +1}, {2, -1}, {1, +1}, {0, -1}, {2, +1}, {1, -1}};
    for (const auto& phase : kPhase) {
      for (int step = 0; step < 4; ++step) {
        const std::uint8_t rgb[3] = {levels[r], levels[g], levels[b]};
        SetEntry(c++, rgb);
        int* component = phase[0] == 0 ? &r : phase[0] == 1 ? &g : &b;
        *component += phase[1];
      }
    }
  }
  // 248..255 stay black.
}

void ClearTextScreen() {
  std::uint8_t* text = PhysPtr(kTextMemory);
  for (int i = 0; i < kTextColumns * kTextRows; ++i) {
    text[i * 2] = ' ';
    text[i * 2 + 1] = 0x07;
  }
}

std::uint8_t ReadPort(void*, std::uint16_t port) {
  switch (port) {
    case kDacReadIndexPort:
      return vga.lastAccessRead ? 0x03 : 0x00;
    case kDacWriteIndexPort:
      return vga.writeIndex;
    case kDacDataPort: {
      const std::uint8_t value = vga.dac[vga.readIndex * 3u + vga.readComponent];
      vga.lastAccessRead = true;
      if (++vga.readComponent == 3) {
        vga.readComponent = 0;
        ++vga.readIndex;  // wraps from 255 to 0
      }
      return value;
    }
    case kInputStatusPort:
      return vga.retrace ? kStatusRetrace | kStatusDisplayDisabled : 0;
    default:
      return 0xFF;
  }
}

void WritePort(void*, std::uint16_t port, std::uint8_t value) {
  switch (port) {
    case kDacReadIndexPort:
      vga.readIndex = value;
      vga.readComponent = 0;
      vga.lastAccessRead = true;
      break;
    case kDacWriteIndexPort:
      vga.writeIndex = value;
      vga.writeComponent = 0;
      vga.lastAccessRead = false;
      break;
    case kDacDataPort:
      vga.dac[vga.writeIndex * 3u + vga.writeComponent] = value & 0x3F;
      vga.lastAccessRead = false;
      if (++vga.writeComponent == 3) {
        vga.writeComponent = 0;
        ++vga.writeIndex;
      }
      break;
    default:
      break;
  }
}

// Frame n occupies [n * period, (n + 1) * period); its retrace is the last part of it.
// Event times come from the frame number, so the rate never drifts.
Nanos RetraceStart(std::uint64_t frame) {
  return static_cast<Nanos>(frame + 1) * kFramePeriod - kRetraceLength;
}
Nanos RetraceEnd(std::uint64_t frame) { return static_cast<Nanos>(frame + 1) * kFramePeriod; }

void RetraceEndEvent(void*, std::uint64_t);

void RetraceStartEvent(void*, std::uint64_t) {
  vga.retrace = true;
  Schedule(RetraceEnd(vga.frame), RetraceEndEvent, nullptr);
  Host* host = CurrentHost();
  if (host == nullptr) return;
  FrameView view;
  view.number = vga.frame;
  view.time = RetraceStart(vga.frame);
  view.mode = vga.mode;
  view.memory = PhysPtr(vga.mode == kModeGraphics ? kGraphicsMemory : kTextMemory);
  view.dac = vga.dac.data();
  view.cursorRow = vga.cursorRow;
  view.cursorColumn = vga.cursorColumn;
  host->OnFrame(view);
}

void RetraceEndEvent(void*, std::uint64_t) {
  vga.retrace = false;
  ++vga.frame;
  Schedule(RetraceStart(vga.frame), RetraceStartEvent, nullptr);
}

constexpr std::uint32_t Rgb(const std::uint8_t* c) {
  auto scale = [](std::uint8_t v) { return (std::uint32_t{v} * 255 + 31) / 63; };
  return (scale(c[0]) << 16) | (scale(c[1]) << 8) | scale(c[2]);
}

// The DAC's entries as 0xRRGGBB.
std::array<std::uint32_t, 256> Colours(const FrameView& frame) {
  std::array<std::uint32_t, 256> colours;
  for (int c = 0; c < 256; ++c) colours[c] = Rgb(frame.dac + c * 3);
  return colours;
}

void RenderGraphics(const FrameView& frame, std::vector<std::uint32_t>& pixels) {
  const std::array<std::uint32_t, 256> colours = Colours(frame);
  pixels.resize(kGraphicsBytes);
  for (std::uint32_t i = 0; i < kGraphicsBytes; ++i) pixels[i] = colours[frame.memory[i]];
}

// The text screen with each cell's colours given by `colour` (attribute nibble -> pixel).
template <typename Pixel, typename Colour>
void RenderText(const FrameView& frame, std::vector<Pixel>& pixels, Colour colour) {
  constexpr int kWidth = kTextColumns * 8;
  pixels.resize(static_cast<std::size_t>(kWidth) * kTextRows * 16);
  // The cursor is an underline in the cell's foreground colour, blinking every 16 frames.
  const bool cursorOn = (frame.number / 16) % 2 == 0;
  for (int row = 0; row < kTextRows; ++row) {
    for (int column = 0; column < kTextColumns; ++column) {
      const std::uint8_t* cell = frame.memory + (row * kTextColumns + column) * 2;
      const std::uint8_t* glyph = kFont8x16 + cell[0] * 16;
      const Pixel fg = colour(cell[1] & 0x0F);
      const Pixel bg = colour((cell[1] >> 4) & 0x07);
      const bool cursorHere = cursorOn && row == frame.cursorRow && column == frame.cursorColumn;
      for (int r = 0; r < 16; ++r) {
        std::uint8_t bits = glyph[r];
        if (cursorHere && r >= 14) bits = 0xFF;
        Pixel* out = &pixels[static_cast<std::size_t>((row * 16 + r) * kWidth + column * 8)];
        for (int s = 0; s < 8; ++s) out[s] = (bits & (0x80 >> s)) != 0 ? fg : bg;
      }
    }
  }
}

}  // namespace

void SetVideoMode(std::uint8_t mode) {
  if (mode == kModeGraphics) {
    vga.mode = kModeGraphics;
    std::memset(PhysPtr(kGraphicsMemory), 0, kGraphicsBytes);
    LoadDefaultPalette();
    Trace("mode 13h");
  } else {
    // Every other mode number falls back to the colour text mode.
    vga.mode = kModeText;
    ClearTextScreen();
    LoadTextColours();
    Trace("mode 3");
  }
  vga.cursorRow = 0;
  vga.cursorColumn = 0;
}

std::uint8_t VideoMode() { return vga.mode; }

const std::uint8_t* DacTable() { return vga.dac.data(); }

bool InRetrace() { return vga.retrace; }

void SetCursor(std::uint16_t row, std::uint16_t column) {
  vga.cursorRow = row;
  vga.cursorColumn = column;
}

void RenderFrame(const FrameView& frame, std::vector<std::uint32_t>& pixels, int& width,
                 int& height) {
  if (frame.memory == nullptr || frame.dac == nullptr) {
    pixels.clear();
    width = height = 0;
    return;
  }
  if (frame.mode == kModeGraphics) {
    RenderGraphics(frame, pixels);
    width = 320;
    height = 200;
  } else {
    const std::array<std::uint32_t, 256> colours = Colours(frame);
    RenderText(frame, pixels, [&](int c) { return colours[c]; });
    width = kTextColumns * 8;
    height = kTextRows * 16;
  }
}

void RenderFrameIndexed(const FrameView& frame, std::vector<std::uint8_t>& indices,
                        std::array<std::uint32_t, 256>& palette, int& width, int& height) {
  if (frame.memory == nullptr || frame.dac == nullptr) {
    indices.clear();
    width = height = 0;
    return;
  }
  palette = Colours(frame);
  if (frame.mode == kModeGraphics) {
    indices.assign(frame.memory, frame.memory + kGraphicsBytes);
    width = 320;
    height = 200;
  } else {
    RenderText(frame, indices, [](int c) { return static_cast<std::uint8_t>(c); });
    width = kTextColumns * 8;
    height = kTextRows * 16;
  }
}

void ResetVga() {
  vga = Vga{};
  ClearTextScreen();
  LoadTextColours();
  RegisterPorts(kDacReadIndexPort, 3, ReadPort, WritePort, nullptr);
  RegisterPorts(kInputStatusPort, 1, ReadPort, WritePort, nullptr, kPortEventDriven);
  Schedule(RetraceStart(0), RetraceStartEvent, nullptr);
}

}  // namespace pc
