// One row of a glyph drawn as text, turned into its byte at compile time: '#' is a set
// pixel, '.' a clear one, the leftmost character bit 7.
#pragma once
#include <cstdint>

namespace pc {

consteval std::uint8_t GlyphRow(const char (&row)[9]) {
  unsigned bits = 0;
  for (int s = 0; s < 8; ++s) {
    if (row[s] == '#') {
      bits |= 0x80u >> s;
    } else if (row[s] != '.') {
      throw "a glyph row holds only '#' and '.'";
    }
  }
  return static_cast<std::uint8_t>(bits);
}

}  // namespace pc
