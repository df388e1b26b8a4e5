// The two alphabets salts are written in: bcrypt's radix-64 ("./A-Za-z0-9") and the traditional
// crypt alphabet of MD5-crypt ("./0-9A-Za-z").
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace zorvial::lang::pgcrypto {

inline constexpr std::string_view kBcryptAlphabet =
    "./ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
inline constexpr std::string_view kCryptAlphabet =
    "./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

// `bytes` in the bcrypt alphabet: three bytes to four characters, most significant bits first;
// a last one or two bytes as two or three characters; no padding (16 bytes give 22 characters).
std::string bcrypt_radix64(std::span<const uint8_t> bytes);

bool is_bcrypt_character(char c);

}  // namespace zorvial::lang::pgcrypto
