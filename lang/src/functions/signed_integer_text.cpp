/*
 * Parses signed decimal text by stripping the sign, accumulating the digits below zero and
 * flipping the result at the end.
 */
#include "lang/src/functions/signed_integer_text.h"

#include <limits>

namespace zorvial::lang {

std::optional<int64_t> parse_sign(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  // Accumulated as a non-positive number, whose range reaches the smallest value.
  constexpr int64_t kLowest = std::numeric_limits<int64_t>::min();
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const int digit = c - '0';
    // Tests before multiplying, so nothing overflows: at -922337203685477580 a digit 8 passes and
    // reaches the minimum, while a 9 is refused.
    if (value < (kLowest + digit) / 10) return std::nullopt;
    value = value * 10 - digit;
  }
  if (negative) return value;
  // The minimum has no positive counterpart, so negating it would overflow.
  if (value == kLowest) return std::nullopt;
  return -value;
}

}  // namespace zorvial::lang
