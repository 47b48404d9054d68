// Writes a score as a Scream Tracker 3 module: four stereo-panned channels, packed
// patterns and unsigned 8-bit samples. ProTracker effects become their S3M commands and
// set-volume effects move to the volume column.
#pragma once

#include <cstdint>
#include <vector>

#include "composition.h"

namespace mkassets {

// The whole file. Throws std::invalid_argument for an effect that has no S3M equivalent
// here (a volume slide with both nibbles set, an extended effect other than note cut and
// note delay) and for a score that does not fit.
std::vector<uint8_t> WriteS3m(const Score& score);

}  // namespace mkassets
