// Three upper-case hexadecimal digits of a port number for the device report.
#pragma once
#include <cstdint>
#include <string>

namespace intro {

// Digits of bits 11-8, 7-4 and 3-0; higher bits are dropped.
std::string HexDigits3(std::uint16_t value);

}  // namespace intro
