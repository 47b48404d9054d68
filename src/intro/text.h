// Text drawn into the work buffer from the video BIOS's 8x16 and 8x8 glyphs.
#pragma once
#include <cstdint>
#include <string_view>
#include "pc/memory.h"

namespace intro {

extern pc::FarPtr Font16;  // 256 glyphs x 16 rows
extern pc::FarPtr Font8;   // 256 glyphs x 8 rows

// Ask the video BIOS (INT 10h AX 1130h) for the ROM 8x16 font and the current 8x8 table.
void GetFont16();
void GetFont8();

// Character q (from 1) of text starts at column x + 8q; a set glyph bit in row r, column s
// becomes colour + r + s. Clear bits leave the background; pixels off the frame are skipped.
void DrawText16(std::int16_t x, std::int16_t y, std::uint8_t colour, std::string_view text);
void DrawText8(std::int16_t x, std::int16_t y, std::uint8_t colour, std::string_view text);

}  // namespace intro
