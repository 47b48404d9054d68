#include "intro/pcx.h"

// Placeholder until the picture lands.
namespace intro {

void ReadPicture() {}
void DecodePcx(bool, const std::uint8_t*, std::uint8_t*, std::uint8_t*) {}

}  // namespace intro
