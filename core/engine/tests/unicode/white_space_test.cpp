/*
 * Checks the white space predicate against a literal list over the full code point range, then
 * checks trimming on UTF-8 text, including malformed bytes.
 */
#include "core/engine/src/unicode/white_space.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "core/engine/src/unicode/unicode_utf8.h"

namespace zorvial::engine {
namespace white_space_test {

TEST(WhiteSpace, ThePropertyHasExactlyItsTwentyFiveCodePoints) {
  const char32_t listed[] = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,   0xA0,   0x1680,
                             0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006, 0x2007, 0x2008,
                             0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
  size_t found = 0;
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    const bool expected = std::find(std::begin(listed), std::end(listed), c) != std::end(listed);
    if (is_unicode_white_space(c)) ++found;
    // Reports only mismatches, so the 1,114,112 iterations do not each run an assertion.
    if (is_unicode_white_space(c) != expected) ADD_FAILURE() << std::hex << unsigned(c);
  }
  // Catches a duplicate in the list, which the membership comparison cannot see: found would fall
  // one short of the list size.
  EXPECT_EQ(found, std::size(listed));
}

TEST(WhiteSpace, TrimKeepsTheInnerTextAndMalformedBytes) {
  std::string ideographic;
  push_utf8(0x3000, ideographic);
  struct Case {
    std::string text;
    std::string trimmed;
  };
  // U+200B (e2 80 8b) is absent from the list above, so it stays; e3 80 is U+3000 without its last
  // byte.
  const Case cases[] = {
      {"", ""},
      {" \t\r\n", ""},
      {ideographic + "a b" + ideographic + "\xc2\xa0", "a b"},
      {"\xc2\x85x\xe2\x80\xa9", "x"},
      // A lone continuation byte or a cut sequence is not white space.
      {" \x80 ", "\x80"},
      {"\xe3\x80 a", "\xe3\x80 a"},
      {"a\xe2\x80\x8b", "a\xe2\x80\x8b"},
  };
  for (const Case& c : cases) EXPECT_EQ(trim_unicode_white_space(c.text), c.trimmed) << c.text;
}

}  // namespace white_space_test
}  // namespace zorvial::engine
