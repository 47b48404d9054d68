/*
 * Checks that HexDigits3 gives three upper-case, zero-padded digits and drops the bits above the
 * twelfth: 0xF20A becomes "20A".
 */
#include <gtest/gtest.h>

#include "intro/hexdigits.h"

namespace {

TEST(HexDigits3, LowTwelveBitsInUpperCase) {
  struct Case {
    std::uint16_t value;
    const char* text;
  };
  for (const Case c : {Case{0x220, "220"}, Case{0x240, "240"}, Case{0, "000"}, Case{0xABC, "ABC"},
                       Case{0x1FFF, "FFF"}, Case{0xF20A, "20A"}, Case{0x7, "007"}}) {
    EXPECT_EQ(intro::HexDigits3(c.value), c.text) << std::hex << c.value;
  }
}

}  // namespace
