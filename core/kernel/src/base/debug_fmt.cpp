/*
 * Writes numbers and quoted text to the caller's string in the debug form. Integers go straight to
 * str_append in base 16 or 10, as the hex flag says. Floats are sorted into NaN, infinities, a
 * positional range and an exponent range, each with its own spelling. Quoted text is scanned byte
 * by byte, so only control characters, quotes and backslashes change.
 */
#include "core/kernel/src/base/debug_fmt.h"

#include <charconv>
#include <cmath>

#include "core/kernel/src/base/str.h"

namespace zorvial::kernel {

void DebugFmt::number(uint64_t v) { str_append(out_, v, hex_ ? 16 : 10); }

// In hexadecimal a negative value keeps its sign and magnitude: -255 prints as -ff, not as two's
// complement digits.
void DebugFmt::number(int64_t v) { str_append(out_, v, hex_ ? 16 : 10); }

void DebugFmt::real(double v) {
  if (std::isnan(v)) {
    out_.append("NaN");
    return;
  }
  if (std::isinf(v)) {
    out_.append(v < 0 ? "-inf" : "inf");
    return;
  }
  char buf[64];
  double magnitude = std::fabs(v);
  // Zero is tested apart because it lies below 1e-4; fabs also lets -0.0 in, and the sign survives
  // since v itself is formatted.
  bool positional = magnitude == 0.0 || (magnitude >= 1e-4 && magnitude < 1e16);
  if (positional) {
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    std::string_view digits(buf, static_cast<size_t>(end - buf));
    out_.append(digits);
    // Fixed format writes 1.0 as "1", so the point is added to keep floats distinct from integers.
    if (digits.find('.') == std::string_view::npos) out_.append(".0");
    return;
  }
  // The shortest scientific digits, its exponent without a plus sign or leading zeros:
  // "1.5e-07" is written 1.5e-7 and "1e+16" 1e16.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string_view text(buf, static_cast<size_t>(end - buf));
  size_t e_at = text.find('e');
  out_.append(text.substr(0, e_at + 1));
  std::string_view exponent = text.substr(e_at + 1);
  if (exponent.starts_with('-')) {
    out_.push_back('-');
    exponent.remove_prefix(1);
  } else if (exponent.starts_with('+')) {
    exponent.remove_prefix(1);
  }
  while (exponent.size() > 1 && exponent.front() == '0') exponent.remove_prefix(1);
  out_.append(exponent);
}

void DebugFmt::quoted(std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out_.push_back('"');
  for (size_t i = 0; i < s.size(); ++i) {
    auto c = static_cast<unsigned char>(s[i]);
    // The C1 controls U+0080..U+009F (UTF-8 C2 80..C2 9F) are escaped like the C0 ones.
    if (c == 0xC2 && i + 1 < s.size() && (static_cast<unsigned char>(s[i + 1]) & 0xE0) == 0x80) {
      auto cp = static_cast<unsigned char>(s[++i]);
      out_.append("\\u{");
      out_.push_back(kHex[cp >> 4]);
      out_.push_back(kHex[cp & 0xF]);
      out_.push_back('}');
      continue;
    }
    switch (c) {
      case '"':
        out_.append("\\\"");
        break;
      case '\\':
        out_.append("\\\\");
        break;
      case '\n':
        out_.append("\\n");
        break;
      case '\r':
        out_.append("\\r");
        break;
      case '\t':
        out_.append("\\t");
        break;
      case '\0':
        out_.append("\\0");
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out_.append("\\u{");
          if (c >= 0x10) out_.push_back(kHex[c >> 4]);
          out_.push_back(kHex[c & 0xF]);
          out_.push_back('}');
        } else {
          out_.push_back(static_cast<char>(c));
        }
    }
  }
  out_.push_back('"');
}

}  // namespace zorvial::kernel
