// The PCX picture: reading the file and decoding it.
#pragma once
#include <cstdint>

namespace intro {

// Reads "zq1.pcx" whole into PictureData; a failure ends the program with the I/O error.
void ReadPicture();
// Expands the picture into a 64000-byte frame; its palette goes to `palette` (6-bit) and,
// with loadPalette, into the DAC at the start of the next retrace.
void DecodePcx(bool loadPalette, const std::uint8_t* source, std::uint8_t* target,
               std::uint8_t* palette);

}  // namespace intro
