// The character ROM's glyphs: code page 437 layout, one byte per glyph row, bit 7 leftmost.
// The tables are made at build time from the data files pc/font8x16.hex and pc/font8x8.hex.
#pragma once
#include <cstdint>

namespace pc {

extern const std::uint8_t kFont8x16[256 * 16];
extern const std::uint8_t kFont8x8[256 * 8];

}  // namespace pc
