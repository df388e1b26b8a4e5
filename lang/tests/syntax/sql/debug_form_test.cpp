/*
 * Pins the text that the debug helpers append to a caller's string for floats, lists and
 * optionals, reading that string while the formatter still exists, so output may not wait for its
 * destruction.
 */
#include "lang/src/syntax/sql/debug_form.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace zorvial::lang {
namespace debug_form_test {

std::string float_text(double value) {
  std::string out;
  DebugFmt f(out);
  debug_float(f, value);
  return out;
}

TEST(DebugFormTest, FloatsKeepADecimalDigitAndReadBack) {
  struct Case {
    double value;
    const char* expected;
  };
  // Plain notation holds from 0.0001 up to below 1e16, and an exponent takes over outside that
  // range. Two inputs have no exact double: 9007199254740993 rounds to 9007199254740992, and
  // 18446744073709551615 rounds up to 2^64, printed with the fewest digits that read back.
  // Comparing text also catches a lost sign on -0.0, which equals 0.0 as a number.
  const std::vector<Case> cases = {
      {3.0, "3.0"},
      {-5.0, "-5.0"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {2.5, "2.5"},
      {0.1, "0.1"},
      {0.0001, "0.0001"},
      {0.00001, "1e-5"},
      {0.000001, "1e-6"},
      {1.5e-7, "1.5e-7"},
      {9007199254740993.0, "9007199254740992.0"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e16"},
      {1.2e21, "1.2e21"},
      {18446744073709551615.0, "1.8446744073709552e19"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
      {std::nan(""), "NaN"},
  };
  for (const Case& c : cases) EXPECT_EQ(float_text(c.value), c.expected) << c.value;
}

TEST(DebugFormTest, ListsAndOptionals) {
  std::string out;
  DebugFmt f(out);
  std::vector<int> items = {1, 2, 3};
  debug_list(f, items, [](DebugFmt& item, int v) { item.number(int64_t{v}); });
  f.text(" ");
  debug_optional(f, std::optional<int>(4), [](DebugFmt& item, int v) { item.number(int64_t{v}); });
  f.text(" ");
  debug_optional(f, std::optional<int>(), [](DebugFmt& item, int v) { item.number(int64_t{v}); });
  EXPECT_EQ(out, "[1, 2, 3] Some(4) None");
}

}  // namespace debug_form_test
}  // namespace zorvial::lang
