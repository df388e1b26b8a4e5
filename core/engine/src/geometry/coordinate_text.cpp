#include "core/engine/src/geometry/coordinate_text.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace zorvial::engine {

void append_shortest_positional(double value, std::string& out) {
  // Scientific form gives the shortest digits d.ddd and a decimal exponent; the positional
  // text is then laid out from them (the positional form of std::to_chars would give the
  // exact binary value's digits for large magnitudes, not the shortest ones).
  char buf[64];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view text(buf, static_cast<size_t>(end - buf));
  if (!std::isfinite(value)) {
    out.append(text);
    return;
  }
  if (text.front() == '-') {
    out.push_back('-');
    text.remove_prefix(1);
  }
  const size_t e_at = text.find('e');
  const std::string_view mantissa = text.substr(0, e_at);
  const int exponent = std::atoi(std::string(text.substr(e_at + 1)).c_str());
  std::string digits;
  for (char c : mantissa)
    if (c != '.') digits.push_back(c);
  // The value is 0.digits times 10^(exponent + 1): `point` digits stand before the point.
  const long point = exponent + 1;
  const long count = static_cast<long>(digits.size());
  if (point <= 0) {
    out.append("0.");
    out.append(static_cast<size_t>(-point), '0');
    out.append(digits);
  } else if (point >= count) {
    out.append(digits);
    out.append(static_cast<size_t>(point - count), '0');
  } else {
    out.append(digits, 0, static_cast<size_t>(point));
    out.push_back('.');
    out.append(digits, static_cast<size_t>(point));
  }
}

std::string format_coordinate(unsigned max_fraction_digits, double value) {
  std::string text;
  append_shortest_positional(value, text);
  if (!std::isfinite(value)) return text;
  const bool negative = !text.empty() && text.front() == '-';
  if (negative) text.erase(0, 1);
  const size_t point = text.find('.');
  if (point != std::string::npos && text.size() - point - 1 > max_fraction_digits) {
    // One digit string of the integer digits and the kept fraction digits, rounded on the
    // first dropped digit; the carry may lengthen the integer digits (9.96 -> 10.0).
    std::string digits = text.substr(0, point) + text.substr(point + 1, max_fraction_digits);
    const char first_dropped = text[point + 1 + max_fraction_digits];
    if (first_dropped >= '5') {
      size_t at = digits.size();
      while (at > 0 && digits[at - 1] == '9') digits[--at] = '0';
      if (at == 0) {
        digits.insert(digits.begin(), '1');
      } else {
        ++digits[at - 1];
      }
    }
    const size_t integer_digits = digits.size() - max_fraction_digits;
    std::string fraction = digits.substr(integer_digits);
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
    text = digits.substr(0, integer_digits);
    if (!fraction.empty()) text += "." + fraction;
  }
  if (negative && text.find_first_of("123456789") != std::string::npos) text.insert(0, 1, '-');
  return text;
}

void write_wkt_coordinates(std::string& out, double x, double y) {
  out.append(format_coordinate(15, x));
  out.push_back(' ');
  out.append(format_coordinate(15, y));
}

}  // namespace zorvial::engine
