/*
 * Converts bytes to base64 or hex text and back, with the format picked by a name that ignores
 * ASCII case. encode and decode choose the converter and wrap its result as a text value; decode
 * returns its bytes in the text form bytea_hex gives them. Both decoders read the input by code
 * point, skip Unicode white space and refuse a foreign character with 22023. The format "escape"
 * is recognized but refused with 0A000, and other names give 22023.
 */
#include "lang/src/functions/pgcrypto/byte_text.h"

#include "core/engine/src/unicode/unicode_utf8.h"
#include "core/engine/src/unicode/white_space.h"
#include "core/kernel/src/base/str.h"
#include "lang/src/base/bytea_hex.h"
#include "lang/src/functions/pgcrypto/pgcrypto_args.h"

namespace zorvial::lang::pgcrypto {

namespace {

// A character's index is its 6-bit value; encoding indexes the string and decoding searches it.
constexpr std::string_view kBase64Alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// 76 characters are 19 groups of four, which carry 57 bytes.
constexpr size_t kBase64LineLength = 76;

// The text of one character for a message: its UTF-8 form (a malformed byte as U+FFFD).
std::string character_text(char32_t c) {
  std::string out;
  engine::push_utf8(c, out);
  return out;
}

int base64_value(char32_t c) {
  // Without this test the cast to char could cut a wider code point down to a valid letter: U+0141
  // would read as 'A' (0x41). hex_value guards its cast the same way.
  if (c >= 0x80) return -1;
  size_t at = kBase64Alphabet.find(static_cast<char>(c));
  return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

int hex_value(char32_t c) { return c < 0x80 ? kernel::hex_digit_value(static_cast<char>(c)) : -1; }

QlError invalid_hex_digit(char32_t c) {
  return QlError::sqlstate(
      kernel::str_cat("invalid hexadecimal digit: \"", character_text(c), "\""), "22023");
}

QlError unrecognized_encoding(std::string_view lowered) {
  return QlError::sqlstate(kernel::str_cat("unrecognized encoding: \"", lowered, "\""), "22023");
}

}  // namespace

std::string encode_base64(std::span<const uint8_t> bytes) {
  std::string out;
  // Four characters per started group of three bytes, plus room for one line break per 57 bytes.
  out.reserve((bytes.size() + 2) / 3 * 4 + bytes.size() / 57 + 1);
  size_t line = 0;
  for (size_t at = 0; at < bytes.size(); at += 3) {
    // The break is written only when another group follows, so the text never ends in one: 57
    // bytes fill one line exactly, and the 58th brings the line break.
    if (line == kBase64LineLength) {
      out.push_back('\n');
      line = 0;
    }
    size_t taken = bytes.size() - at < 3 ? bytes.size() - at : 3;
    uint32_t group = uint32_t{bytes[at]} << 16;
    if (taken > 1) group |= uint32_t{bytes[at + 1]} << 8;
    if (taken > 2) group |= bytes[at + 2];
    out.push_back(kBase64Alphabet[(group >> 18) & 0x3F]);
    out.push_back(kBase64Alphabet[(group >> 12) & 0x3F]);
    // Missing bytes leave zero bits in the group and '=' in the text. The single byte 0x01 makes
    // the group 0x010000, whose first two indexes are 0 and 16, giving "AQ==".
    out.push_back(taken > 1 ? kBase64Alphabet[(group >> 6) & 0x3F] : '=');
    out.push_back(taken > 2 ? kBase64Alphabet[group & 0x3F] : '=');
    line += 4;
  }
  return out;
}

QlResult<std::vector<uint8_t>> decode_base64(std::string_view text) {
  std::vector<uint8_t> out;
  uint32_t bits = 0;
  int held = 0;
  size_t at = 0;
  while (at < text.size()) {
    char32_t c = engine::next_code_point(text, at);
    if (engine::is_unicode_white_space(c)) continue;
    if (c == '=') break;
    int value = base64_value(c);
    if (value < 0)
      return std::unexpected(
          QlError::sqlstate(kernel::str_cat("invalid symbol \"", character_text(c),
                                            "\" found while decoding base64 sequence"),
                            "22023"));
    // `held` counts the bits waiting in `bits`. For "AQ", A leaves 6 zero bits, Q (16) makes 12,
    // and the top 8 go out as 0x01 with 4 left. Masking off what was written keeps `bits` within
    // 12 bits however long the text is.
    bits = (bits << 6) | static_cast<uint32_t>(value);
    held += 6;
    if (held >= 8) {
      held -= 8;
      out.push_back(static_cast<uint8_t>(bits >> held));
      bits &= (uint32_t{1} << held) - 1;
    }
  }
  return out;
}

std::string encode_hex(std::span<const uint8_t> bytes) {
  std::string prefixed = bytea_hex(bytes);
  // Drops the two-character prefix that bytea_hex puts before the digits.
  return prefixed.substr(2);
}

QlResult<std::vector<uint8_t>> decode_hex(std::string_view text) {
  // Collected first, so the count is known before pairing and white space may even split a pair:
  // "4 1" gives 0x41.
  std::vector<char32_t> digits;
  size_t at = 0;
  while (at < text.size()) {
    char32_t c = engine::next_code_point(text, at);
    if (!engine::is_unicode_white_space(c)) digits.push_back(c);
  }
  // An odd count is reported against the last character, before the digits themselves are checked.
  // Being odd, the list is not empty, so back() is valid.
  if (digits.size() % 2 != 0) return std::unexpected(invalid_hex_digit(digits.back()));
  std::vector<uint8_t> out;
  out.reserve(digits.size() / 2);
  for (size_t pair = 0; pair < digits.size(); pair += 2) {
    int high = hex_value(digits[pair]);
    if (high < 0) return std::unexpected(invalid_hex_digit(digits[pair]));
    int low = hex_value(digits[pair + 1]);
    if (low < 0) return std::unexpected(invalid_hex_digit(digits[pair + 1]));
    out.push_back(static_cast<uint8_t>(high << 4 | low));
  }
  return out;
}

QlResult<RowValue> encode(std::span<const uint8_t> data, std::string_view format) {
  std::string lowered = ascii_lower(format);
  if (lowered == "base64") return RowValue::text(encode_base64(data));
  if (lowered == "hex") return RowValue::text(encode_hex(data));
  if (lowered == "escape")
    return std::unexpected(
        QlError::sqlstate("encode(..., 'escape') is not built; use 'hex' or 'base64'", "0A000"));
  return std::unexpected(unrecognized_encoding(lowered));
}

QlResult<RowValue> decode(std::string_view text, std::string_view format) {
  std::string lowered = ascii_lower(format);
  if (lowered == "base64") return RowValue::text(bytea_hex(ZV_TRY(decode_base64(text))));
  if (lowered == "hex") return RowValue::text(bytea_hex(ZV_TRY(decode_hex(text))));
  if (lowered == "escape")
    return std::unexpected(
        QlError::sqlstate("decode(..., 'escape') is not built; use 'hex' or 'base64'", "0A000"));
  return std::unexpected(unrecognized_encoding(lowered));
}

}  // namespace zorvial::lang::pgcrypto
