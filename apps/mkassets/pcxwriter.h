// Writes an indexed 320x200 image as a ZSoft PCX file, version 5, 8 bits per pixel, one
// plane, run-length encoded line by line, with the 256-colour palette at the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "picture.h"

namespace mkassets {

// The run-length code of one line: runs of up to 63 equal bytes become C0h + count and
// the byte; a single byte below C0h stands for itself, one at C0h or above is written as a
// run of 1. Runs never cross the end of the line.
std::vector<uint8_t> EncodePcxLine(const uint8_t* pixels, size_t count);

// The whole file: 128-byte header, the encoded lines, 0Ch and the 768-byte palette.
std::vector<uint8_t> EncodePcx(const IndexedImage& image);

}  // namespace mkassets
