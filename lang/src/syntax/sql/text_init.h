// TextInit: a view of text that becomes the std::string member it initializes. Passed to an
// in-place construction (`emplace`, a parenthesised aggregate), the member is built from the
// conversion's result where it stands, where a std::string argument would be moved into it.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace zorvial::lang {

// `text` as a std::string. A text that fits the string's own buffer (the common name) is copied
// in line, in two overlapping loads and stores, where the general constructor is a call and a
// memcpy call.
inline std::string text_string(std::string_view text) {
  std::string out;
  const size_t n = text.size();
  if (n > out.capacity()) {
    out.assign(text.data(), n);
    return out;
  }
  out.resize_and_overwrite(n, [&](char* to, size_t) {
    const char* from = text.data();
    if (n >= 8) {
      uint64_t head, tail;
      std::memcpy(&head, from, 8);
      std::memcpy(&tail, from + n - 8, 8);
      std::memcpy(to, &head, 8);
      std::memcpy(to + n - 8, &tail, 8);
    } else if (n >= 4) {
      uint32_t head, tail;
      std::memcpy(&head, from, 4);
      std::memcpy(&tail, from + n - 4, 4);
      std::memcpy(to, &head, 4);
      std::memcpy(to + n - 4, &tail, 4);
    } else {
      for (size_t i = 0; i < n; ++i) to[i] = from[i];
    }
    return n;
  });
  return out;
}

struct TextInit {
  std::string_view text;
  operator std::string() const { return text_string(text); }  // NOLINT: implicit by design
};

}  // namespace zorvial::lang
