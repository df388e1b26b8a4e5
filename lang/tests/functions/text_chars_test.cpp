// The character routines of the text functions: the cases that count characters rather than
// bytes, the ends of the signed range, and substring, right and position against a brute force
// over the text's code points.
#include "lang/src/functions/text_chars.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/engine/src/unicode/unicode_utf8.h"

namespace zorvial::lang {
namespace text_chars_test {

// The two extremes exercise the arithmetic on positions: 2 + kMax does not fit in int64_t, and
// neither does the negation of kMin.
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

// The text's characters, one string each.
std::vector<std::string> characters(std::string_view s) {
  std::vector<std::string> out;
  // The loop has no step of its own: next_code_point moves `at` past one character, and the bytes
  // between `start` and `at` are that character. The decoded value is dropped because the callers
  // compare bytes.
  for (size_t at = 0; at < s.size();) {
    const size_t start = at;
    (void)engine::next_code_point(s, at);
    out.emplace_back(s.substr(start, at - start));
  }
  return out;
}

// The characters at one-based positions first..=last that exist.
std::string brute_slice(const std::vector<std::string>& chars, int64_t first, int64_t last) {
  std::string out;
  // Only the start is clamped to 1; `last` stays as given, so positions before the text still use
  // up part of the range. For "hello", 0..=2 gives "he", and a `last` below `first` gives an empty
  // string.
  for (int64_t position = std::max<int64_t>(first, 1);
       position <= last && position <= static_cast<int64_t>(chars.size()); ++position)
    out += chars[position - 1];
  return out;
}

TEST(TextChars, CountsCharactersNotBytes) {
  EXPECT_EQ(count_characters("héllo"), 5);
  EXPECT_EQ(count_characters(""), 0);
  EXPECT_EQ(count_characters("\xF0\x9F\x98\x80!"), 2);
  EXPECT_EQ(count_characters("a\x80\x80z"), 4);  // each stray byte is one character
  EXPECT_EQ(right_chars("héllo", 2), "lo");
  EXPECT_EQ(right_chars("abc", 10), "abc");
  // A negative count drops characters from the front instead of keeping them at the end: -1 on
  // "abc" leaves "bc", and dropping more than there are leaves nothing.
  EXPECT_EQ(right_chars("abc", -1), "bc");
  EXPECT_EQ(right_chars("abc", -10), "");
  EXPECT_EQ(right_chars("abc", kMin), "");
  EXPECT_EQ(right_chars("abc", kMax), "abc");
  EXPECT_EQ(position_chars("abcabc", "c"), 3);
  EXPECT_EQ(position_chars("héllo", "l"), 3);
  EXPECT_EQ(position_chars("abc", "x"), 0);
  // An empty sought text is found at position 1, even in an empty text, so 0 is left to mean "not
  // found".
  EXPECT_EQ(position_chars("abc", ""), 1);
  EXPECT_EQ(position_chars("", ""), 1);
}

TEST(TextChars, SubstringCutsByOneBasedPositions) {
  struct Case {
    const char* s;
    int64_t start;
    std::optional<int64_t> count;
    const char* expected;
  };
  // The count runs from the start as given, not from the first character that exists. Start 0 with
  // count 3 covers positions 0, 1 and 2, of which two exist, hence "he"; start -1 with count 3
  // reaches only position 1, hence "a".
  const Case cases[] = {
      {"hello", 0, 3, "he"},
      {"hello", 2, std::nullopt, "ello"},
      {"hello", 10, std::nullopt, ""},
      {"héllo", 2, 2, "él"},
      {"abc", -1, 3, "a"},
      {"abc", 2, 0, ""},
      {"abc", 2, kMax, "bc"},  // the end saturates
      {"abc", kMax, kMax, ""},
      {"abc", kMin, kMax, ""},  // end -1
      {"abc", kMin, std::nullopt, "abc"},
  };
  for (const Case& c : cases) {
    auto cut = substring_chars(c.s, c.start, c.count);
    ASSERT_TRUE(cut) << c.s << " " << c.start << ": " << cut.error().display();
    EXPECT_EQ(*cut, c.expected) << c.s << " " << c.start;
  }
  // A count of 0 is a valid empty cut, but -1 is an error and not an empty string.
  auto negative = substring_chars("abc", 1, -1);
  ASSERT_FALSE(negative);
  EXPECT_EQ(negative.error().display(),
            "unsupported: substring(...) FOR a negative length: Postgres raises here and so does "
            "this");
}

TEST(TextChars, SubstringRightAndPositionAgreeWithABruteForce) {
  // Between them the texts hold characters of one, two, three and four bytes, so a routine that
  // counted bytes would disagree with the brute force.
  for (const std::string s : {"", "a", "héllo", "x\xE2\x82\xAC\xF0\x9F\x98\x80yz"}) {
    const std::vector<std::string> chars = characters(s);
    const auto length = static_cast<int64_t>(chars.size());
    // Starts run from before the text to past its end, so the cuts include ones that miss the text
    // on either side and ones that straddle an edge.
    for (int64_t start = -3; start <= length + 2; ++start) {
      EXPECT_EQ(*substring_chars(s, start, std::nullopt), brute_slice(chars, start, length))
          << s << " from " << start;
      // A count of 0 makes the last position start - 1, which brute_slice turns into an empty
      // string.
      for (int64_t count = 0; count <= length + 3; ++count)
        EXPECT_EQ(*substring_chars(s, start, count), brute_slice(chars, start, start + count - 1))
            << s << " from " << start << " for " << count;
    }
    for (int64_t n = -length - 2; n <= length + 2; ++n) {
      // The number of characters kept, for either sign of n. With length 5, n = -2 keeps 3, so the
      // slice starts at 5 - 3 + 1 = 3.
      const int64_t keep = n >= 0 ? std::min(n, length) : std::max<int64_t>(0, length + n);
      EXPECT_EQ(right_chars(s, n), brute_slice(chars, length - keep + 1, length)) << s << " " << n;
    }
    for (int64_t first = 1; first <= length; ++first) {
      // At the last position the slice holds one character, while the windows tried before it hold
      // two. The expected position is therefore right only for texts whose last character does not
      // occur earlier, which a new text in the list must keep to.
      const std::string sought = brute_slice(chars, first, first + 1);
      // The first occurrence of the two characters from `first`, searched character by character.
      int64_t expected = 0;
      for (int64_t at = 1; at <= first && expected == 0; ++at)
        if (brute_slice(chars, at, at + 1) == sought) expected = at;
      EXPECT_EQ(position_chars(s, sought), expected) << s << " " << sought;
    }
  }
}

TEST(TextChars, ReplaceAndTrim) {
  // Matches are taken from the left without overlap: the first two letters become "b" and the
  // third is left over.
  EXPECT_EQ(replace_text("aaa", "aa", "b"), "ba");
  // An empty search text matches at both ends and between characters, so two characters take three
  // insertions.
  EXPECT_EQ(replace_text("ab", "", "-"), "-a-b-");
  EXPECT_EQ(replace_text("é", "", "-"), "-é-");  // boundaries between characters, not bytes
  EXPECT_EQ(replace_text("", "", "-"), "-");
  EXPECT_EQ(replace_text("abcabc", "bc", ""), "aa");
  EXPECT_EQ(replace_text("abc", "x", "y"), "abc");
  EXPECT_EQ(trim_spaces("  a b  "), "a b");
  // Only the space character is trimmed: the leading tab stays, and so would any space behind it.
  EXPECT_EQ(trim_spaces("\ta "), "\ta");
  EXPECT_EQ(trim_spaces("    "), "");
  EXPECT_EQ(trim_spaces("\xC2\xA0x\xC2\xA0"), "\xC2\xA0x\xC2\xA0");  // no-break spaces stay
}

}  // namespace text_chars_test
}  // namespace zorvial::lang
