#include "core/engine/src/unicode/utf8_check.h"

#include <cstdint>
#include <cstring>

#include "core/kernel/src/base/str.h"

namespace zorvial::engine {

std::string Utf8Error::message() const {
  if (error_len) {
    return kernel::str_cat("invalid utf-8 sequence of ", *error_len, " bytes from index ",
                           valid_up_to);
  }
  return kernel::str_cat("incomplete utf-8 byte sequence from index ", valid_up_to);
}

namespace {

// Width of the sequence a lead byte starts; 0 for a byte that starts none.
int sequence_width(uint8_t lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

bool is_continuation(uint8_t b) { return (b & 0xC0) == 0x80; }

// The allowed range of the byte after a lead byte, which excludes overlong forms, surrogates
// and code points above U+10FFFF.
bool second_byte_ok(uint8_t lead, uint8_t second) {
  switch (lead) {
    case 0xE0:
      return second >= 0xA0 && second <= 0xBF;
    case 0xED:
      return second >= 0x80 && second <= 0x9F;
    case 0xF0:
      return second >= 0x90 && second <= 0xBF;
    case 0xF4:
      return second >= 0x80 && second <= 0x8F;
    default:
      return is_continuation(second);
  }
}

}  // namespace

std::optional<Utf8Error> check_utf8(std::string_view bytes) {
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  const size_t n = bytes.size();
  size_t i = 0;
  while (i < n) {
    // Plain ASCII runs are the common case: take eight bytes at a time.
    while (i + 8 <= n) {
      uint64_t word;
      std::memcpy(&word, p + i, sizeof word);
      if (word & 0x8080808080808080ull) break;
      i += 8;
    }
    if (i >= n) break;
    const size_t start = i;
    const uint8_t lead = p[i];
    const int width = sequence_width(lead);
    if (width == 1) {
      ++i;
      continue;
    }
    if (width == 0) return Utf8Error{start, 1};
    if (i + 1 >= n) return Utf8Error{start, std::nullopt};
    if (!second_byte_ok(lead, p[i + 1])) return Utf8Error{start, 1};
    for (int k = 2; k < width; ++k) {
      if (i + k >= n) return Utf8Error{start, std::nullopt};
      if (!is_continuation(p[i + k])) return Utf8Error{start, static_cast<size_t>(k)};
    }
    i += static_cast<size_t>(width);
  }
  return std::nullopt;
}

}  // namespace zorvial::engine
