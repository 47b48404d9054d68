/*
 * Masks out three nibbles, highest first: 0x1220 gives "220".
 */
#include "intro/hexdigits.h"

namespace intro {

std::string HexDigits3(std::uint16_t value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  return {kDigits[(value >> 8) & 0xF], kDigits[(value >> 4) & 0xF], kDigits[value & 0xF]};
}

}  // namespace intro
