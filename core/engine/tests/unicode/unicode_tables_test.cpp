// The generated Unicode 17.0 tables: their counts, boundary rows and order, and that the ASCII
// shortcuts of the analyzer and of lowercasing agree with the tables' ASCII rows.
#include <gtest/gtest.h>

#include <string>

#include "core/engine/src/index/text/unicode_alphanumeric.h"
#include "core/engine/src/unicode/unicode_lowercase.h"
#include "core/engine/src/unicode/unicode_utf8.h"
#include "core/engine/src/unicode/utf8_check.h"

namespace zorvial::engine {
namespace unicode_tables_test {

std::string utf8(char32_t c) {
  std::string out;
  push_utf8(c, out);
  return out;
}

TEST(UnicodeTables, AlphanumericRangesBoundariesAndOrder) {
  // The exact count and the rows at both ends pin the table, so regenerating it from other data
  // shows up here. Both ends of a range are inclusive: 0xAA to 0xAA is one character.
  ASSERT_EQ(ALPHANUMERIC_RANGES.size(), 844u);
  const CodePointRange first[] = {{0x30, 0x39}, {0x41, 0x5A}, {0x61, 0x7A},
                                  {0xAA, 0xAA}, {0xB2, 0xB3}, {0xB5, 0xB5}};
  for (size_t i = 0; i < std::size(first); ++i) {
    EXPECT_EQ(ALPHANUMERIC_RANGES[i].first, first[i].first) << i;
    EXPECT_EQ(ALPHANUMERIC_RANGES[i].last, first[i].last) << i;
  }
  EXPECT_EQ(ALPHANUMERIC_RANGES[842].first, 0x30000u);
  EXPECT_EQ(ALPHANUMERIC_RANGES[842].last, 0x3134Au);
  EXPECT_EQ(ALPHANUMERIC_RANGES[843].first, 0x31350u);
  EXPECT_EQ(ALPHANUMERIC_RANGES[843].last, 0x33479u);
  for (size_t i = 0; i < ALPHANUMERIC_RANGES.size(); ++i) {
    EXPECT_LE(ALPHANUMERIC_RANGES[i].first, ALPHANUMERIC_RANGES[i].last) << i;
    if (i > 0) {
      // At least one code point must lie between neighbours, so ranges that overlap or merely
      // touch fail. For the last pair, 0x3134A + 2 = 0x3134C, which is below 0x31350.
      EXPECT_GE(ALPHANUMERIC_RANGES[i].first, ALPHANUMERIC_RANGES[i - 1].last + 2) << i;
    }
  }
}

TEST(UnicodeTables, TokenCharacterIsExactlyTheRanges) {
  // Every code point, so the ASCII test and the binary search (both ends of every range, the
  // gaps between them) agree with a walk along the table.
  size_t next_range = 0;
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    // Skips ranges that end before c, leaving the first one that could hold it; as c only grows,
    // the index never moves back. At 0x3A the range 0x30 to 0x39 is passed, and the next starts at
    // 0x41, so 0x3A is outside.
    while (next_range < ALPHANUMERIC_RANGES.size() && ALPHANUMERIC_RANGES[next_range].last < c) {
      ++next_range;
    }
    const bool inside =
        next_range < ALPHANUMERIC_RANGES.size() && ALPHANUMERIC_RANGES[next_range].first <= c;
    if (is_token_character(c) != inside) {
      ADD_FAILURE() << std::hex << "U+" << static_cast<uint32_t>(c);
      // One mismatch is enough; a wrong range could otherwise report thousands of code points.
      break;
    }
  }
}

TEST(UnicodeTables, LowercaseMapBoundariesAndOrder) {
  ASSERT_EQ(LOWERCASE_MAP.size(), 1488u);
  EXPECT_EQ(LOWERCASE_MAP.front().code_point, 0x41u);
  EXPECT_EQ(LOWERCASE_MAP.back().code_point, 0x1E921u);
  EXPECT_EQ(LOWERCASE_MAP.back().lowercase(), "\U0001E943");
  size_t ascii_rows = 0;
  for (size_t i = 0; i < LOWERCASE_MAP.size(); ++i) {
    const LowercaseRow& row = LOWERCASE_MAP[i];
    if (i > 0) {
      // Strictly ascending, which also rules out two rows for one code point.
      EXPECT_GT(row.code_point, LOWERCASE_MAP[i - 1].code_point) << i;
    }
    EXPECT_FALSE(check_utf8(row.lowercase())) << i;
    // A row mapping a character to itself would be needless, as a code point without a row comes
    // out unchanged.
    EXPECT_NE(row.lowercase(), utf8(row.code_point)) << i;
    if (row.code_point < 0x80) {
      ++ascii_rows;
      // ASCII capitals lie 0x20 below their small letters: 0x41 becomes 0x61.
      EXPECT_EQ(row.lowercase(), std::string(1, static_cast<char>(row.code_point + 0x20))) << i;
    }
  }
  EXPECT_EQ(ascii_rows, 26u);
}

TEST(UnicodeTables, PushLowercaseIsTheTable) {
  std::string out;
  for (const LowercaseRow& row : LOWERCASE_MAP) {
    out.clear();
    push_lowercase(row.code_point, out);
    EXPECT_EQ(out, row.lowercase()) << std::hex << static_cast<uint32_t>(row.code_point);
  }
  struct Case {
    char32_t code_point;
    const char* lowercase;
  };
  // These cover a result of two code points (0x130), a capital sigma that gives the ordinary small
  // sigma rather than the final one, and code points just outside the mapped ones: 0x40 and 0x5B
  // around A to Z, and 0x1E922 after the last row.
  const Case cases[] = {
      {0x130, "i\u0307"},
      {0x3A3, "\u03C3"},
      {0x1C5, "\u01C6"},
      {0x1E9E, "\u00DF"},
      {0x2160, "\u2170"},
      {0x24B6, "\u24D0"},
      {0x40, "@"},
      {0x5B, "["},
      {0xDF, "\u00DF"},  // no row: unchanged
      {0x3C2, "\u03C2"},
      {0x1E922, "\U0001E922"},
      {0x10FFFF, "\U0010FFFF"},
  };
  for (const Case& c : cases) {
    out.clear();
    push_lowercase(c.code_point, out);
    EXPECT_EQ(out, c.lowercase) << std::hex << static_cast<uint32_t>(c.code_point);
  }
}

}  // namespace unicode_tables_test
}  // namespace zorvial::engine
