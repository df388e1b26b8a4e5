// Small helpers shared by the row, layout and spatial tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "core/engine/src/json/json.h"
#include "core/engine/src/json/json_text.h"

namespace zorvial::engine::testing {

// Text that does not parse fails the test without stopping it, and the caller gets a default
// JsonValue.
inline JsonValue json(std::string_view text) {
  auto v = parse_json_text(text);
  if (!v) ADD_FAILURE() << "bad test JSON: " << text;
  return v ? std::move(*v) : JsonValue();
}

// Takes ints to spare the tests a cast per byte. Only the low eight bits are kept, so 256 becomes
// 0.
inline std::vector<uint8_t> bytes(std::initializer_list<int> list) {
  std::vector<uint8_t> out;
  for (int b : list) out.push_back(static_cast<uint8_t>(b));
  return out;
}

// Separates the bytes by single spaces: 10 and 255 give "0A FF", and no bytes give an empty
// string.
inline std::string hex(const std::vector<uint8_t>& b) {
  static const char* kDigits = "0123456789ABCDEF";
  std::string out;
  for (size_t i = 0; i < b.size(); ++i) {
    if (i) out.push_back(' ');
    out.push_back(kDigits[b[i] >> 4]);
    out.push_back(kDigits[b[i] & 15]);
  }
  return out;
}

// The bytes as one run of upper-case hexadecimal digits.
inline std::string hex_digits(const std::vector<uint8_t>& b) {
  static const char* kDigits = "0123456789ABCDEF";
  std::string out;
  for (uint8_t byte : b) {
    // High half first, so 0x3C becomes 3 and then C.
    out.push_back(kDigits[byte >> 4]);
    out.push_back(kDigits[byte & 15]);
  }
  return out;
}

}  // namespace zorvial::engine::testing
