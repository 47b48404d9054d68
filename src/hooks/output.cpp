/*
 * Holds the output path's shared state, which starts with no device installed.
 */
#include "hooks/output.h"

namespace hooks {

OutputPath outputPath{};
std::uint8_t mixAmplification = kPlainAmplification;
std::uint32_t sampleCursor = 0;
std::uint32_t SampleAddress[kSampleSlots] = {};
std::uint8_t* loadBuffer = nullptr;

}  // namespace hooks
