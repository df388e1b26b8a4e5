// The generated uppercase table: its count, boundary rows and order, that push_uppercase is the
// table (with its ASCII shortcut), and the full mappings that make a text longer.
#include "core/engine/src/unicode/unicode_uppercase.h"

#include <gtest/gtest.h>

#include <string>

#include "core/engine/src/unicode/unicode_utf8.h"
#include "core/engine/src/unicode/utf8_check.h"

namespace zorvial::engine {
namespace unicode_uppercase_test {

std::string utf8_of(char32_t c) {
  std::string out;
  push_utf8(c, out);
  return out;
}

TEST(UnicodeUppercase, MapBoundariesAndOrder) {
  ASSERT_EQ(UPPERCASE_MAP.size(), 1580u);
  EXPECT_EQ(UPPERCASE_MAP.front().code_point, 0x61u);
  EXPECT_EQ(UPPERCASE_MAP.back().code_point, 0x1E943u);
  EXPECT_EQ(UPPERCASE_MAP.back().uppercase(), "\U0001E921");
  size_t ascii_rows = 0;
  size_t longer_rows = 0;
  for (size_t i = 0; i < UPPERCASE_MAP.size(); ++i) {
    const UppercaseRow& row = UPPERCASE_MAP[i];
    if (i > 0) {
      EXPECT_GT(row.code_point, UPPERCASE_MAP[i - 1].code_point) << i;
    }
    EXPECT_FALSE(check_utf8(row.uppercase())) << i;
    EXPECT_NE(row.uppercase(), utf8_of(row.code_point)) << i;
    size_t at = 0;
    (void)next_code_point(row.uppercase(), at);
    if (at < row.size) ++longer_rows;
    if (row.code_point < 0x80) {
      ++ascii_rows;
      EXPECT_EQ(row.uppercase(), std::string(1, static_cast<char>(row.code_point - 0x20))) << i;
    }
  }
  EXPECT_EQ(ascii_rows, 26u);
  EXPECT_EQ(longer_rows, 102u);
}

TEST(UnicodeUppercase, PushUppercaseIsTheTable) {
  std::string out;
  for (const UppercaseRow& row : UPPERCASE_MAP) {
    out.clear();
    push_uppercase(row.code_point, out);
    EXPECT_EQ(out, row.uppercase()) << std::hex << static_cast<uint32_t>(row.code_point);
  }
  struct Case {
    char32_t code_point;
    const char* uppercase;
  };
  const Case cases[] = {
      {0xDF, "SS"},
      {0xB5, "\u039C"},
      {0xFF, "\u0178"},
      {0x149, "\u02BCN"},
      {0x390, "\u0399\u0308\u0301"},
      {0x3C2, "\u03A3"},  // final sigma has a simple mapping of its own
      {0xFB03, "FFI"},
      {0x1E922, "\U0001E900"},
      {0x41, "A"},  // already upper: unchanged
      {0x40, "@"},
      {0x7B, "{"},
      {0x130, "\u0130"},  // no row: unchanged
      {0x10FFFF, "\U0010FFFF"},
  };
  for (const Case& c : cases) {
    out.clear();
    push_uppercase(c.code_point, out);
    EXPECT_EQ(out, c.uppercase) << std::hex << static_cast<uint32_t>(c.code_point);
  }
}

TEST(UnicodeUppercase, TextsMayGrow) {
  EXPECT_EQ(uppercase_text("straße"), "STRASSE");
  EXPECT_EQ(uppercase_text("ǆemal ﬃ"), "ǄEMAL FFI");
  EXPECT_EQ(uppercase_text(""), "");
  // A stray continuation byte decodes as U+FFFD and the rest is still uppercased.
  EXPECT_EQ(uppercase_text("a\x80z"), "A\uFFFDZ");
}

}  // namespace unicode_uppercase_test
}  // namespace zorvial::engine
