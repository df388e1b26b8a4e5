/*
 * Writes floats and booleans in the debug form, choosing fixed or exponent notation by magnitude
 * and adjusting the output of `std::to_chars` to match.
 */
#include "lang/src/parser/debug_form.h"

#include <charconv>
#include <cmath>

namespace zorvial::lang {

void debug_float(DebugFmt& f, double value) {
  if (std::isnan(value)) {
    f.text("NaN");
    return;
  }
  if (std::isinf(value)) {
    f.text(value < 0 ? "-inf" : "inf");
    return;
  }
  char buf[64];
  double magnitude = std::fabs(value);
  // Zero is excluded explicitly, since it lies below 1e-5 but prints as 0.0.
  bool exponent_form = magnitude != 0.0 && (magnitude < 1e-5 || magnitude >= 1e16);
  if (!exponent_form) {
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    std::string_view digits(buf, static_cast<size_t>(end - buf));
    f.text(digits);
    // The shortest fixed form of 3 is "3", so ".0" is added; 0.5 already has its point.
    if (digits.find('.') == std::string_view::npos) f.text(".0");
    return;
  }
  // Scientific shortest form, "1.5e-07" written as "1.5e-7" and "1e+16" as "1e16".
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view text(buf, static_cast<size_t>(end - buf));
  size_t e_at = text.find('e');
  // Copies the digits through the "e"; the exponent's sign and leading zeros are handled
  // separately.
  f.text(text.substr(0, e_at + 1));
  std::string_view exponent = text.substr(e_at + 1);
  if (!exponent.empty() && exponent[0] == '-') {
    f.text("-");
    exponent.remove_prefix(1);
  } else if (!exponent.empty() && exponent[0] == '+') {
    exponent.remove_prefix(1);
  }
  while (exponent.size() > 1 && exponent[0] == '0') exponent.remove_prefix(1);
  f.text(exponent);
}

void debug_bool(DebugFmt& f, bool value) { f.text(value ? "true" : "false"); }

}  // namespace zorvial::lang
