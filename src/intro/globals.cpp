/*
 * Holds the shared buffers, null until start-up allocates them, and SavedPalette.
 */
#include "intro/globals.h"

namespace intro {

std::uint8_t* WorkBuffer = nullptr;
std::uint8_t* PictureData = nullptr;
std::uint8_t SavedPalette[256][3];

}  // namespace intro
