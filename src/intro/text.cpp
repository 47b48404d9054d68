/*
 * Draws strings into WorkBuffer by reading glyph bitmaps from the BIOS font tables in emulated
 * memory. GetFont16 and GetFont8 fill the far pointers that the two public drawing functions hand
 * to DrawText, so each must run before its size is drawn.
 */
#include "intro/text.h"

#include "intro/globals.h"
#include "pc/cpu.h"

namespace intro {
namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 200;

pc::FarPtr FontInfo(std::uint8_t selector) {
  pc::Regs regs;
  regs.ax = 0x1130;
  regs.set_bh(selector);
  pc::Int(0x10, regs);
  return pc::FarPtr{regs.es, regs.bp};
}

void DrawText(pc::FarPtr font, int rows, int x, int y, std::uint8_t colour, std::string_view text) {
  const std::uint32_t base = pc::Linear(font);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const int q = static_cast<int>(i) + 1;
    // Glyphs lie in character order, so 'A' (65) at 16 rows starts 1040 bytes into the table. The
    // unsigned cast keeps codes above 127 from becoming negative offsets.
    const std::uint32_t glyph = base + static_cast<std::uint8_t>(text[i]) * static_cast<std::uint32_t>(rows);
    for (int r = 0; r < rows; ++r) {
      const std::uint8_t bits = pc::Peek8(glyph + static_cast<std::uint32_t>(r));
      if (bits == 0) continue;
      const int py = y + r;
      if (py < 0 || py >= kHeight) continue;
      for (int s = 0; s < 8; ++s) {
        if ((bits & (0x80 >> s)) == 0) continue;
        const int px = x + 8 * q + s;
        if (px < 0 || px >= kWidth) continue;
        // The sum is cut to eight bits: colour 250 with r = 15 and s = 7 wraps to 16.
        WorkBuffer[py * kWidth + px] = static_cast<std::uint8_t>(colour + r + s);
      }
    }
  }
}

}  // namespace

pc::FarPtr Font16;
pc::FarPtr Font8;

void GetFont16() { Font16 = FontInfo(6); }
void GetFont8() { Font8 = FontInfo(1); }

void DrawText16(std::int16_t x, std::int16_t y, std::uint8_t colour, std::string_view text) {
  DrawText(Font16, 16, x, y, colour, text);
}

void DrawText8(std::int16_t x, std::int16_t y, std::uint8_t colour, std::string_view text) {
  DrawText(Font8, 8, x, y, colour, text);
}

}  // namespace intro
