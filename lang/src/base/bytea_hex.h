// Byte strings as SQL values carry them: text, a backslash, the letter x and two lower-case
// hexadecimal digits per byte.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace zorvial::lang {

// "\x" and the digits: 0x00 0xAB 0x10 gives \x00ab10, no bytes give \x alone.
std::string bytea_hex(std::span<const uint8_t> bytes);

}  // namespace zorvial::lang
