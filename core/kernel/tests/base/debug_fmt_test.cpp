/*
 * Checks the exact text DebugFmt appends to a caller's string for floats, nested fields and quoted
 * strings. Tables pair inputs with literal output, and each case starts from an empty string and a
 * new formatter. Random bit patterns then test that float text parses back unchanged and switches
 * notation at the same limits the table uses.
 */
#include "core/kernel/src/base/debug_fmt.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace zorvial::kernel {
namespace debug_fmt_test {

std::string real_text(double value) {
  std::string out;
  DebugFmt f(out);
  f.real(value);
  return out;
}

TEST(DebugFmtTest, FloatsArePositionalInsideTheWindowAndExponentOutside) {
  struct Case {
    double value;
    const char* expected;
  };
  // Zero prints positionally and keeps its sign, and a whole number in the window still gets ".0",
  // so 3.0 does not read as an integer.
  const std::vector<Case> cases = {
      {1e17, "1e17"},
      {0.5, "0.5"},
      {3.0, "3.0"},
      {1e16, "1e16"},
      {1.5e-7, "1.5e-7"},
      {-0.0, "-0.0"},
      {0.0, "0.0"},
      {std::nan(""), "NaN"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
      // The lower edge of the positional window is 0.0001 itself.
      {0.0001, "0.0001"},
      {-0.0001, "-0.0001"},
      {0.00009999, "9.999e-5"},
      {0.00001, "1e-5"},
      // The upper edge: the largest double below 1e16 stays positional.
      {9999999999999998.0, "9999999999999998.0"},
      {-1e16, "-1e16"},
      {0.25, "0.25"},
      {1e15, "1000000000000000.0"},
      {1.2e21, "1.2e21"},
      {1e-300, "1e-300"},
      {std::numeric_limits<double>::denorm_min(), "5e-324"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e308"},
  };
  for (const Case& c : cases) EXPECT_EQ(real_text(c.value), c.expected) << c.value;
}

// Every printed float reads back to the same value, across the whole range of magnitudes.
TEST(DebugFmtTest, FloatsReadBackExactly) {
  // The fixed seed makes a failing round repeatable.
  std::mt19937_64 random(7);
  for (int round = 0; round < 20000; ++round) {
    uint64_t bits = random();
    double value;
    static_assert(sizeof value == sizeof bits);
    std::memcpy(&value, &bits, sizeof value);
    // Random bits can form NaN or an infinity, which print as words and have no place in the digit
    // checks below.
    if (!std::isfinite(value)) continue;
    std::string text = real_text(value);
    double back = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), back);
    ASSERT_EQ(ec, std::errc()) << text;
    // from_chars stops at the first character it cannot use and still reports success, so the end
    // pointer must show that the whole text was consumed.
    ASSERT_EQ(end, text.data() + text.size()) << text;
    // Comparing bytes tells -0.0 from 0.0, which == would treat as equal.
    ASSERT_EQ(std::memcmp(&back, &value, sizeof value), 0) << text;
    double magnitude = std::fabs(value);
    bool positional = magnitude == 0 || (magnitude >= 1e-4 && magnitude < 1e16);
    EXPECT_EQ(text.find('e') == std::string::npos, positional) << text;
    if (positional) {
      EXPECT_NE(text.find('.'), std::string::npos) << text;
    }
  }
}

TEST(DebugFmtTest, ListsOptionalsAndBools) {
  auto number = [](DebugFmt& f, int v) { f.number(int64_t{v}); };
  struct Case {
    bool pretty;
    const char* expected;
  };
  // The pretty form puts a comma after every item, the last included, and indents four spaces per
  // level, while an empty list stays "[]" on one line.
  const std::vector<Case> cases = {
      {false, "Pair { items: [1, 2], empty: [], some: Some(4), none: None, flag: true }"},
      {true,
       "Pair {\n    items: [\n        1,\n        2,\n    ],\n    empty: [],\n    some: Some(\n"
       "        4,\n    ),\n    none: None,\n    flag: true,\n}"},
  };
  for (const Case& c : cases) {
    std::string out;
    DebugFmt f(out, c.pretty);
    f.begin_struct("Pair");
    f.field("items", [&](DebugFmt& g) { g.list(std::vector<int>{1, 2}, number); });
    f.field("empty", [&](DebugFmt& g) { g.list(std::vector<int>{}, number); });
    f.field("some", [&](DebugFmt& g) { g.optional(std::optional<int>(4), number); });
    f.field("none", [&](DebugFmt& g) { g.optional(std::optional<int>(), number); });
    f.field("flag", [&](DebugFmt& g) { g.boolean(true); });
    f.end_struct();
    EXPECT_EQ(out, c.expected);
  }
}

TEST(DebugFmtTest, QuotedTextEscapesControlsOnly) {
  struct Case {
    std::string text;
    const char* expected;
  };
  // The explicit length 5 keeps the trailing NUL, which a plain C string would drop. Bytes c2 85
  // encode the control U+0085 and are escaped as one code point, while c2 a0, a no-break space,
  // passes through unchanged.
  const std::vector<Case> cases = {
      {"a\"b", R"("a\"b")"},
      {std::string("\\\t\n\r\0", 5), R"("\\\t\n\r\0")"},
      {"\x01\x1f\x7f", R"("\u{1}\u{1f}\u{7f}")"},
      {"\xc2\x85\xc2\xa0", "\"\\u{85}\xc2\xa0\""},
      {"\xc3\xa9\xe2\x82\xac", "\"\xc3\xa9\xe2\x82\xac\""},
  };
  for (const Case& c : cases) {
    std::string out;
    DebugFmt f(out);
    f.quoted(c.text);
    EXPECT_EQ(out, c.expected);
  }
}

}  // namespace debug_fmt_test
}  // namespace zorvial::kernel
