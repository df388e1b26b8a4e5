/*
 * Runs a table of strings through parse_bool_text and compares the answers with true, false or no
 * value, covering prefixes, letter case, surrounding white space and near misses.
 */
#include "lang/src/functions/bool_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace zorvial::lang {
namespace bool_text_test {

TEST(BoolText, ReadsPostgresBooleanWords) {
  struct Case {
    std::string text;
    std::optional<bool> value;
  };
  // An unambiguous prefix is enough, so "tr" is true and "of" is false, while "o" could begin on
  // or off and has no value.
  const Case cases[] = {
      {" Yes ", true},
      {"OFF", false},
      {"o", std::nullopt},
      {"tru e", std::nullopt},
      {"2", std::nullopt},
      {"t", true},
      {"TRUE", true},
      {"tr", true},
      {"y", true},
      {"ye", true},
      {"on", true},
      {"1", true},
      {"f", false},
      {"fals", false},
      {"n", false},
      {"no", false},
      {"of", false},
      {"0", false},
      {"", std::nullopt},
      {"  ", std::nullopt},
      {"truee", std::nullopt},
      {"yess", std::nullopt},
      {"onn", std::nullopt},
      {"\u3000No\t", false},
      {"01", std::nullopt},
      {"-1", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_bool_text(c.text), c.value) << '"' << c.text << '"';
}

}  // namespace bool_text_test
}  // namespace zorvial::lang
