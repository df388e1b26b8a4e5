// split_part, left and concat over characters, with their refusals.
#include "lang/src/functions/text_functions.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace zorvial::lang {
namespace text_functions_test {

// The lowest value has no positive counterpart in int64_t, so a negative count or field number
// cannot simply be negated.
constexpr int64_t kLowest = std::numeric_limits<int64_t>::min();
constexpr int64_t kHighest = std::numeric_limits<int64_t>::max();

TEST(TextFunctions, SplitPartCountsFieldsFromEitherEnd) {
  struct Case {
    std::string s;
    std::string delimiter;
    int64_t n;
    std::string field;
  };
  // "a,b,,c" has four fields, the third of them empty. Field -1 is "c" and -4 is "a", while -5
  // lies outside and gives an empty string, not an error. An empty text still has one field,
  // itself empty. Delimiters match from the left without overlap, so "aaa" split on "aa" gives ""
  // and then "a".
  const Case cases[] = {
      {"a,b,,c", ",", 3, ""},    {"a,b,,c", ",", -1, "c"},   {"a,b,,c", ",", 4, "c"},
      {"a,b,,c", ",", -4, "a"},  {"a,b,,c", ",", -5, ""},    {"a,b", ",", 5, ""},
      {"abc", ",", 1, "abc"},    {"", ",", 1, ""},           {"", ",", 2, ""},
      {"aaa", "aa", 1, ""},      {"aaa", "aa", 2, "a"},      {"x<>y<>z", "<>", 2, "y"},
      {"a,b", ",", kLowest, ""}, {"a,b", ",", kHighest, ""}, {"é,ü", ",", -1, "ü"},
  };
  for (const Case& c : cases) {
    QlResult<std::string> field = split_part(c.s, c.delimiter, c.n);
    ASSERT_TRUE(field) << c.s << " " << c.n;
    EXPECT_EQ(*field, c.field) << c.s << " " << c.n;
  }
  // The empty delimiter is refused before the field number.
  EXPECT_EQ(split_part("abc", "", 0).error().display(),
            "unsupported: split_part(s, '', n): an empty delimiter splits nothing");
  // Zero is the only field number refused, since it counts from neither end.
  EXPECT_EQ(split_part("abc", ",", 0).error().display(),
            "unsupported: split_part(s, d, 0): the field number is one-based");
}

TEST(TextFunctions, LeftCountsCharactersNotBytes) {
  struct Case {
    std::string s;
    int64_t n;
    std::string left;
  };
  // A negative n drops characters from the end: -2 on the five of "héllo" keeps three, and -5 on
  // "ab" keeps none. The stray-byte literal is written in two pieces because a b directly after
  // \x80 would be read as another hex digit.
  const Case cases[] = {
      {"héllo", 2, "hé"},
      {"héllo", -2, "hél"},
      {"ab", -5, ""},
      {"abc", 10, "abc"},
      {"abc", 0, ""},
      {"", 3, ""},
      {"héllo", -1, "héll"},
      {"abc", kLowest, ""},
      {"abc", kHighest, "abc"},
      // A stray byte is one character.
      {"a\x80"
       "b",
       2, "a\x80"},
  };
  for (const Case& c : cases) EXPECT_EQ(left_chars(c.s, c.n), c.left) << c.s << " " << c.n;
}

TEST(TextFunctions, ConcatSkipsNullsAndNamesTheArgumentWithoutText) {
  const std::vector<RowValue> values = {RowValue::text("a"),     RowValue::null(),
                                        RowValue::integer(1),    RowValue::missing(),
                                        RowValue::boolean(true), RowValue::real(2.5)};
  // The result is the list of pieces, not the joined text. Null and missing leave no entry, not
  // even an empty one, so six values give four pieces.
  EXPECT_EQ(*concat_text(values), (std::vector<std::string>{"a", "1", "true", "2.5"}));
  EXPECT_EQ(*concat_text({}), std::vector<std::string>{});
  const std::vector<RowValue> with_json = {RowValue::text("a"),
                                           RowValue::json(engine::JsonValue::array({1}))};
  EXPECT_EQ(concat_text(with_json).error().display(), "parameter: concat() argument 2 is not text");
  // The position counts arguments, not pieces: the null before the id adds no piece, yet the id is
  // still argument 2.
  const std::vector<RowValue> with_id = {RowValue::null(),
                                         RowValue::id({engine::CollectionId{1}, 2})};
  EXPECT_EQ(concat_text(with_id).error().display(), "parameter: concat() argument 2 is not text");
}

}  // namespace text_functions_test
}  // namespace zorvial::lang
