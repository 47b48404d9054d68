// The character ROM's glyphs: code page 437 layout, one byte per glyph row, bit 7 leftmost.
#pragma once
#include <cstdint>

namespace pc {

extern const std::uint8_t kFont8x16[256 * 16];
extern const std::uint8_t kFont8x8[256 * 8];

}  // namespace pc
