// The VGA: the DAC (3C7h/3C8h/3C9h), the input status register 3DAh with its vertical
// retrace bit, modes 3 (80x25 text at B800h) and 13h (320x200x256 at A000h).
// At the start of every retrace the frame, as display memory and the DAC then hold it,
// is presented to the host.
#pragma once
#include <array>
#include <cstdint>
#include <vector>
#include "pc/time.h"

namespace pc {

constexpr double kRefreshHz = 70.086;
// One frame: 449 lines of 31.778 us; the vertical retrace is the last 2 lines of it.
constexpr Nanos kFramePeriod = 14'268'185;
constexpr Nanos kRetraceLength = 63'556;

constexpr std::uint8_t kModeText = 0x03;
constexpr std::uint8_t kModeGraphics = 0x13;

// What a presented frame shows.
struct FrameView {
  std::uint64_t number = 0;            // frames since power-on
  Nanos time = 0;                      // start of the retrace
  std::uint8_t mode = kModeText;
  const std::uint8_t* memory = nullptr;  // 64000 pixels (13h) or 80x25 character/attribute pairs (3)
  const std::uint8_t* dac = nullptr;     // 256 x (r, g, b), 6-bit
  std::uint16_t cursorRow = 0, cursorColumn = 0;
};

// Sets a mode and clears its screen (the video BIOS calls this).
void SetVideoMode(std::uint8_t mode);
std::uint8_t VideoMode();
// The DAC table, 768 bytes of 6-bit components.
const std::uint8_t* DacTable();
bool InRetrace();
// Text cursor, kept by the video BIOS.
void SetCursor(std::uint16_t row, std::uint16_t column);

// The frame as the display shows it, in 0xRRGGBB pixels: 320x200 for mode 13h (components
// scaled with (c * 255 + 31) / 63), 640x400 for the text mode drawn with the 8x16 glyphs.
void RenderFrame(const FrameView& frame, std::vector<std::uint32_t>& pixels, int& width,
                 int& height);
// The same frame as indices into `palette` (the DAC's 256 entries as 0xRRGGBB): pixel i
// of RenderFrame is palette[indices[i]].
void RenderFrameIndexed(const FrameView& frame, std::vector<std::uint8_t>& indices,
                        std::array<std::uint32_t, 256>& palette, int& width, int& height);

// Power-on: mode 3, DAC all black except the text colours, retrace events scheduled.
void ResetVga();

}  // namespace pc
