#include "lang/src/virtual/catalog_value_order.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/engine/tests/support/json_fixture.h"
#include "lang/src/virtual/catalog_row_sort.h"
#include "lang/src/virtual/catalog_value_text.h"
#include "lang/src/virtual/distinct_rows.h"

namespace zorvial::lang {
namespace catalog_value_order_test {

using V = RowValue;
using O = CatalogOrdering;

V text(const char* s) { return V::text(s); }
V id(uint32_t collection, uint64_t sequence) {
  return V::id(engine::EntityId{engine::CollectionId{collection}, sequence});
}

const char* ordering_name(O o) {
  switch (o) {
    case O::Less:
      return "Less";
    case O::Equal:
      return "Equal";
    case O::Greater:
      return "Greater";
    case O::Incomparable:
      return "Incomparable";
  }
  return "?";
}

TEST(CatalogValueText, RendersEachKind) {
  struct Case {
    V value;
    std::string text;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {V::missing(), "MISSING"},
      {V::null(), "NULL"},
      {V::boolean(true), "TRUE"},
      {V::boolean(false), "FALSE"},
      {V::integer(-12), "-12"},
      {V::integer(std::numeric_limits<int64_t>::min()), "-9223372036854775808"},
      {V::real(1.0), "1"},
      {V::real(0.25), "0.25"},
      {V::real(2.5), "2.5"},
      {V::real(1e21), "1000000000000000000000"},
      {V::real(1.5e-7), "0.00000015"},
      {V::real(0.1), "0.1"},
      {V::real(nan), "NaN"},
      {V::real(inf), "inf"},
      {V::real(-inf), "-inf"},
      {text("it's"), "'it's'"},
      {text(""), "''"},
      {V::json(engine::testing::json(R"({"a": [1, 2.5, "x"]})")), R"({"a":[1,2.5,"x"]})"},
      {id(7, 42), "7:42"},
  };
  for (const Case& c : cases) EXPECT_EQ(render_catalog_value(c.value), c.text) << c.text;
  EXPECT_EQ(catalog_value_texts({V::integer(1), text("a")}),
            (std::vector<std::string>{"1", "'a'"}));
  // The largest double is written out in full.
  EXPECT_EQ(render_catalog_value(V::real(std::numeric_limits<double>::max())).size(), 309u);
  EXPECT_FALSE(render_catalog_value(V::real(std::numeric_limits<double>::denorm_min())).empty());
}

TEST(CatalogValueOrder, ComparesByTheRowValuesKindPairs) {
  struct Case {
    V row;
    V other;
    O answer;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      // Numbers by value, whatever their kind.
      {V::integer(1), V::real(1.0), O::Equal},
      {V::real(1.0), V::integer(1), O::Equal},
      {V::integer(2), V::real(2.5), O::Less},
      {V::real(10), V::real(2.5), O::Greater},
      {V::integer(-3), V::integer(2), O::Less},
      {V::real(nan), V::integer(1), O::Incomparable},
      {V::integer(1), V::real(nan), O::Incomparable},
      {V::real(nan), V::real(nan), O::Incomparable},
      // Integers against texts read as decimal integers.
      {V::integer(2), text("2"), O::Equal},
      {text("2"), V::integer(2), O::Equal},
      {text("+10"), V::integer(9), O::Greater},
      {V::integer(2), text("two"), O::Incomparable},
      {text("2.0"), V::integer(2), O::Incomparable},
      {text(" 2"), V::integer(2), O::Incomparable},
      // A text is never read as a float.
      {V::real(2.0), text("2"), O::Incomparable},
      {text("2"), V::real(2.0), O::Incomparable},
      // Booleans, and texts read as boolean words.
      {V::boolean(false), V::boolean(true), O::Less},
      {V::boolean(true), text(" Yes "), O::Equal},
      {text("off"), V::boolean(true), O::Less},
      {V::boolean(true), text("f"), O::Greater},
      // A boolean sorts before a text that is no boolean word, both ways round.
      {V::boolean(true), text("abc"), O::Less},
      {text("abc"), V::boolean(false), O::Greater},
      {V::boolean(false), text("o"), O::Less},
      // Texts byte by byte, case-sensitive, a proper prefix first.
      {text("B"), text("a"), O::Less},
      {text("ab"), text("abc"), O::Less},
      {text("users"), text("Users"), O::Greater},
      {text("\xc3\xa9"), text("z"), O::Greater},
      {text("x"), text("x"), O::Equal},
      // Ids by collection, then sequence.
      {id(1, 9), id(2, 0), O::Less},
      {id(2, 3), id(2, 1), O::Greater},
      {id(2, 3), id(2, 3), O::Equal},
      // Null and Missing meet nothing; Json compares with nothing.
      {V::null(), V::integer(1), O::Incomparable},
      {V::missing(), V::missing(), O::Incomparable},
      {V::integer(1), V::null(), O::Incomparable},
      {V::integer(1), V::missing(), O::Incomparable},
      {V::json(1), V::json(1), O::Incomparable},
      {V::json(1), V::integer(1), O::Incomparable},
      {V::integer(1), V::json(1), O::Incomparable},
      {id(1, 1), V::integer(1), O::Incomparable},
      {V::boolean(true), V::integer(1), O::Incomparable},
  };
  for (const Case& c : cases)
    EXPECT_STREQ(ordering_name(compare_catalog_values(c.row, c.other)), ordering_name(c.answer))
        << c.row.describe() << " against " << c.other.describe();
}

// The order of whole columns: each list is in ascending catalog_row_before order, and sorting
// any rotation of it gives it back.
TEST(CatalogValueOrder, ColumnsSortWithNullAndMissingByTheirTexts) {
  const std::vector<std::vector<V>> columns = {
      // NULL after every number, MISSING just before it.
      {V::integer(-5), V::real(2.5), V::integer(10), V::missing(), V::null()},
      // In a boolean column NULL and MISSING fall between FALSE and TRUE.
      {V::boolean(false), V::missing(), V::null(), V::boolean(true)},
      // After every text.
      {text("B"), text("a"), text("ab"), V::missing(), V::null()},
      // 2.5 before 10 although the text "10" sorts first.
      {V::real(2.5), V::real(10)},
  };
  for (const std::vector<V>& column : columns) {
    for (size_t first = 0; first < column.size(); ++first) {
      std::vector<std::vector<V>> rows;
      for (size_t i = 0; i < column.size(); ++i)
        rows.push_back({column[(first + i) % column.size()]});
      sort_catalog_rows(rows, 0);
      for (size_t i = 0; i < column.size(); ++i)
        EXPECT_EQ(rows[i][0], column[i]) << "rotation " << first << ", position " << i;
    }
  }
}

TEST(CatalogValueOrder, RowsBeforeByTheColumnThenTheTexts) {
  const std::vector<V> one = {text("x"), V::integer(1)};
  const std::vector<V> two = {text("y"), V::real(1.0)};
  EXPECT_FALSE(catalog_row_before(one, two, 1));  // 1 and 1.0 are equal in both steps
  EXPECT_FALSE(catalog_row_before(two, one, 1));
  EXPECT_TRUE(catalog_row_before(one, two, 0));
  // Incomparable values fall back to their texts: '…' sorts before digits.
  EXPECT_TRUE(catalog_value_before(text("z"), V::integer(1)));
  EXPECT_FALSE(catalog_value_before(V::integer(1), text("z")));
}

TEST(DistinctRows, KeepsFirstAppearancesOfRowsThatRenderAlike) {
  std::vector<std::vector<V>> rows = {
      {text("Text")}, {text("Int")}, {text("Text")}, {V::integer(1)}, {V::real(1.0)},
      {text("1")},    {V::null()},   {V::missing()}, {V::null()},     {text("Int")},
  };
  retain_distinct_rows(rows);
  const std::vector<std::vector<V>> expected = {
      {text("Text")}, {text("Int")}, {V::integer(1)}, {text("1")}, {V::null()}, {V::missing()},
  };
  EXPECT_EQ(rows, expected);
  // Whole rows are compared: the separator keeps ('a', 'b') apart from ('a'', 'b').
  std::vector<std::vector<V>> pairs = {
      {text("a"), text("b")}, {text("a"), text("b")}, {text("b"), text("a")}};
  retain_distinct_rows(pairs);
  EXPECT_EQ(pairs.size(), 2u);
}

}  // namespace catalog_value_order_test
}  // namespace zorvial::lang
