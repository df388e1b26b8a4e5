/*
 * Feeds a table of texts to parse_sign and compares each result with the int64_t it reads as, or
 * with an empty optional where the text is refused.
 */
#include "lang/src/functions/signed_integer_text.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

namespace zorvial::lang {
namespace signed_integer_text_test {

TEST(SignedIntegerText, ReadsExactlyTheSignedDecimalRange) {
  struct Case {
    std::string text;
    std::optional<int64_t> value;
  };
  // The rows bracket both ends of int64_t: 9223372036854775807 reads and one more is refused,
  // while the negative side reaches one further. A sign needs a digit after it, and blanks are
  // refused rather than trimmed.
  const Case cases[] = {
      {"0", 0},
      {"+7", 7},
      {"-7", -7},
      {"007", 7},
      {"9223372036854775807", std::numeric_limits<int64_t>::max()},
      {"-9223372036854775808", std::numeric_limits<int64_t>::min()},
      {"+9223372036854775807", std::numeric_limits<int64_t>::max()},
      {"9223372036854775808", std::nullopt},
      {"-9223372036854775809", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"+-1", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"1e3", std::nullopt},
      {"\xd9\xa1", std::nullopt},  // an Arabic-Indic digit one
  };
  for (const Case& c : cases) EXPECT_EQ(parse_sign(c.text), c.value) << c.text;
}

}  // namespace signed_integer_text_test
}  // namespace zorvial::lang
