// A 5x7 pixel font of capitals, digits and a few signs, for captions in the picture.
#pragma once

#include <array>
#include <cstdint>

namespace mkassets {

constexpr int kGlyphWidth = 5;
constexpr int kGlyphHeight = 7;
constexpr int kGlyphAdvance = 6;  // one column of space between letters

// One row per byte, top row first; bit 4 is the leftmost pixel.
using Glyph = std::array<uint8_t, kGlyphHeight>;

// The glyph of a character; lower-case letters use the capitals, unknown characters
// give a blank.
const Glyph& GlyphFor(char c);

}  // namespace mkassets
