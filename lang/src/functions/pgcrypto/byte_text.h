// Bytes as text and back: the base64 and hex formats of encode and decode.
//
// base64 is the standard alphabet with "=" padding, written in lines of 76 characters (a line
// feed before a group of four when 76 stand on the line; none at the end). Reading is lenient:
// Unicode white space is skipped, the first "=" ends the input, and bits left over at the end
// (fewer than 8) are dropped. hex is two lower-case digits per byte; reading skips white space
// and takes either letter case.
//
// Errors are SQLSTATE errors: 22023 for bad input and unknown formats, 0A000 for the escape
// format.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lang/src/base/ql_error.h"
#include "lang/src/base/row_value.h"

namespace zorvial::lang::pgcrypto {

std::string encode_base64(std::span<const uint8_t> bytes);
// A character outside the alphabet: "invalid symbol \"{}\" found while decoding base64
// sequence".
[[nodiscard]] QlResult<std::vector<uint8_t>> decode_base64(std::string_view text);

std::string encode_hex(std::span<const uint8_t> bytes);
// An odd count of digits: "invalid hexadecimal digit: \"{}\"" naming the last character;
// else the same message naming the first character that is not a digit.
[[nodiscard]] QlResult<std::vector<uint8_t>> decode_hex(std::string_view text);

// encode(data, format): the format is matched lower-cased; the result is Text.
// "unrecognized encoding: \"{}\"" (22023) names the lower-cased format.
[[nodiscard]] QlResult<RowValue> encode(std::span<const uint8_t> data, std::string_view format);
// decode(text, format): the bytes, as bytes-as-text.
[[nodiscard]] QlResult<RowValue> decode(std::string_view text, std::string_view format);

}  // namespace zorvial::lang::pgcrypto
