/*
 * Defines the output path's shared state, empty until a device configuration fills it.
 */
#include "hooks/output.h"

namespace hooks {

OutputPath outputPath{};
std::uint32_t sampleCursor = 0;
std::uint8_t* loadBuffer = nullptr;

}  // namespace hooks
