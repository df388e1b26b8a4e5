/*
 * Checks how type descriptors become pg_type rows. Descriptors go through collect_catalog_rows,
 * which returns one vector of RowValue per descriptor, and the tests compare these by position, so
 * column order is part of the contract. One test spells out full rows for four descriptors; the
 * other runs the fake catalog's whole list and measures each row against the columns its pg_type
 * relation declares.
 */
#include "lang/src/virtual/pg_type_rows.h"

#include <gtest/gtest.h>

#include <vector>

#include "lang/tests/virtual/fake_catalog.h"

namespace zorvial::lang {
namespace pg_type_rows_test {

using V = RowValue;

TEST(PgTypeRows, OneRowOfEighteenValuesPerTypeInOrder) {
  // The oids arrive as 25, 20, 1182, 1082 and must come out that way: rows follow input order and
  // are not sorted here.
  const std::vector<std::vector<RowValue>> rows =
      collect_catalog_rows({{"text", "S", 11, 25, -1, 0, 1009},
                            {"int8", "N", 11, 20, 8, 0, 1016},
                            {"_date", "A", 11, 1182, -1, 1082, 0},
                            {"date", "D", 11, 1082, 4, 0, 1182}});
  const std::vector<std::vector<RowValue>> expected = {
      {V::integer(25), V::text("text"), V::integer(11), V::integer(10), V::integer(-1),
       V::boolean(false), V::text("b"), V::text("S"), V::boolean(false), V::boolean(true),
       V::text(","), V::integer(0), V::integer(0), V::integer(1009), V::boolean(false),
       V::integer(0), V::integer(-1), V::integer(0)},
      {V::integer(20), V::text("int8"), V::integer(11), V::integer(10), V::integer(8),
       V::boolean(true), V::text("b"), V::text("N"), V::boolean(false), V::boolean(true),
       V::text(","), V::integer(0), V::integer(0), V::integer(1016), V::boolean(false),
       V::integer(0), V::integer(-1), V::integer(0)},
      {V::integer(1182), V::text("_date"), V::integer(11), V::integer(10), V::integer(-1),
       V::boolean(false), V::text("b"), V::text("A"), V::boolean(false), V::boolean(true),
       V::text(","), V::integer(0), V::integer(1082), V::integer(0), V::boolean(false),
       V::integer(0), V::integer(-1), V::integer(0)},
      {V::integer(1082), V::text("date"), V::integer(11), V::integer(10), V::integer(4),
       V::boolean(true), V::text("b"), V::text("D"), V::boolean(false), V::boolean(true),
       V::text(","), V::integer(0), V::integer(0), V::integer(1182), V::boolean(false),
       V::integer(0), V::integer(-1), V::integer(0)},
  };
  EXPECT_EQ(rows, expected);
  EXPECT_TRUE(collect_catalog_rows({}).empty());
}

TEST(PgTypeRows, EveryRowOfTheSeventeenTypesFitsTheRelation) {
  const std::vector<std::vector<RowValue>> rows =
      collect_catalog_rows(testing::fake_pg_type_rows());
  const std::optional<CatalogRelation> pg_type = testing::fake_catalog_view("pg_catalog.pg_type");
  ASSERT_TRUE(pg_type);
  // Without this count an empty result would skip the loop and pass.
  ASSERT_EQ(rows.size(), 17u);
  for (const std::vector<RowValue>& row : rows) {
    // Must stay an ASSERT, since the fixed indexes below, up to 16, would read past the end of a
    // shorter row.
    ASSERT_EQ(row.size(), pg_type->columns.size());
    EXPECT_EQ(row[6], V::text("b"));
    EXPECT_EQ(row[10], V::text(","));
    EXPECT_EQ(row[16], V::integer(-1));
    // Column 5 is derived from the length in column 4: int8 with 8 gives true, text with -1 gives
    // false.
    EXPECT_EQ(row[5], V::boolean(row[4].as_int() > 0)) << row[1].as_text();
  }
}

}  // namespace pg_type_rows_test
}  // namespace zorvial::lang
