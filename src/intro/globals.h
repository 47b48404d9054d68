// The intro's own global state: the two frame buffers and the saved palette.
#pragma once
#include <cstdint>

namespace intro {

constexpr std::uint32_t kFrameBytes = 64000;
// The work buffer carries three margin rows below the frame for the fire.
constexpr std::uint32_t kWorkBufferBytes = 64960;

extern std::uint8_t* WorkBuffer;   // kWorkBufferBytes, on the heap
extern std::uint8_t* PictureData;  // kFrameBytes, on the heap
extern std::uint8_t SavedPalette[256][3];

}  // namespace intro
