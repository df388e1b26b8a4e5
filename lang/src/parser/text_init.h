// TextInit: a view of text that becomes the std::string member it initializes. Passed to an
// in-place construction (`emplace`, a parenthesised aggregate), the member is built from the
// conversion's result where it stands, where a std::string argument would be moved into it.
#pragma once

#include <string>
#include <string_view>

namespace zorvial::lang {

struct TextInit {
  std::string_view text;
  operator std::string() const { return std::string(text); }  // NOLINT: implicit by design
};

}  // namespace zorvial::lang
