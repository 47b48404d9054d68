// PNG files of presented frames, written through libpng.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace host {

// Writes 0xRRGGBB pixels, row by row, as an 8-bit RGB PNG. Returns false (with a
// reason) when the file cannot be written.
bool WritePng(const std::string& path, const std::vector<std::uint32_t>& pixels, int width, int height,
              std::string& error);

}  // namespace host
