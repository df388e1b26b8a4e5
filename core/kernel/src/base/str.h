// Small text building helpers (the toolchain has no <format>).
#pragma once

#include <charconv>
#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>

namespace zorvial::kernel {

inline void str_append(std::string& out, std::string_view s) { out.append(s); }
inline void str_append(std::string& out, const char* s) { out.append(s); }
inline void str_append(std::string& out, const std::string& s) { out.append(s); }
inline void str_append(std::string& out, char c) { out.push_back(c); }
inline void str_append(std::string& out, bool b) { out.append(b ? "true" : "false"); }

template <std::integral T>
requires(!std::same_as<T, bool> && !std::same_as<T, char>) void str_append(std::string& out,
                                                                           T value, int base = 10) {
  char buf[72];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, base);
  out.append(buf, end);
}

// Lower-case hexadecimal digits of v, without a prefix.
inline std::string hex_u64(uint64_t v) {
  std::string out;
  str_append(out, v, 16);
  return out;
}

// The value of a hexadecimal digit of either case; -1 for any other byte.
inline int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Shortest text that reads back as the same double.
void str_append(std::string& out, double value);

template <class... Args>
std::string str_cat(const Args&... args) {
  std::string out;
  (str_append(out, args), ...);
  return out;
}

}  // namespace zorvial::kernel
