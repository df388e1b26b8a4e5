/*
 * Encodes bytes in bcrypt's radix-64 and tests whether a character belongs to that alphabet.
 */
#include "lang/src/functions/pgcrypto/salt_alphabets.h"

namespace zorvial::lang::pgcrypto {

std::string bcrypt_radix64(std::span<const uint8_t> bytes) {
  std::string out;
  // The division rounds up: 16 bytes give 66 / 3 = 22 characters.
  out.reserve((bytes.size() * 4 + 2) / 3);
  for (size_t at = 0; at < bytes.size(); at += 3) {
    size_t taken = bytes.size() - at < 3 ? bytes.size() - at : 3;
    uint32_t group = uint32_t{bytes[at]} << 16;
    if (taken > 1) group |= uint32_t{bytes[at + 1]} << 8;
    if (taken > 2) group |= bytes[at + 2];
    out.push_back(kBcryptAlphabet[(group >> 18) & 0x3F]);
    out.push_back(kBcryptAlphabet[(group >> 12) & 0x3F]);
    // A lone last byte stops after two characters, the second carrying just its low 2 bits above
    // four zero bits.
    if (taken > 1) out.push_back(kBcryptAlphabet[(group >> 6) & 0x3F]);
    if (taken > 2) out.push_back(kBcryptAlphabet[group & 0x3F]);
  }
  return out;
}

bool is_bcrypt_character(char c) {
  return c != '\0' && kBcryptAlphabet.find(c) != std::string_view::npos;
}

}  // namespace zorvial::lang::pgcrypto
