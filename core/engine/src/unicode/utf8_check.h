// UTF-8 validation with the positioned error texts that stored-record readers report.
//
// The texts: "invalid utf-8 sequence of {n} bytes from index {i}" when the sequence starting
// at byte i is invalid and its first n bytes (1..3) are the longest prefix that could start a
// valid sequence, and "incomplete utf-8 byte sequence from index {i}" when the input ends
// inside an otherwise valid sequence starting at i. Overlong forms, surrogates (U+D800..DFFF)
// and code points above U+10FFFF are invalid.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zorvial::engine {

struct Utf8Error {
  size_t valid_up_to;               // bytes before the offending sequence
  std::optional<size_t> error_len;  // 1..3, or nothing when the input ends mid-sequence

  std::string message() const;
};

// Nothing when `bytes` is valid UTF-8, else where and how it fails.
std::optional<Utf8Error> check_utf8(std::string_view bytes);

}  // namespace zorvial::engine
