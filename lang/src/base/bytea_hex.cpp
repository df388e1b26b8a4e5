/*
 * Builds the text in one reserved buffer of 2 + 2n characters, the high four bits of each byte
 * first.
 */
#include "lang/src/base/bytea_hex.h"

namespace zorvial::lang {

std::string bytea_hex(std::span<const uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 + 2 * bytes.size());
  out.append("\\x");
  for (uint8_t byte : bytes) {
    out.push_back(kDigits[byte >> 4]);
    out.push_back(kDigits[byte & 0x0F]);
  }
  return out;
}

}  // namespace zorvial::lang
