// The SHOW listings over the db_* relations: the filter on one text column, the projection onto
// the named columns, the driver note counting every row built, and the row read's errors,
// among them rows cut at a cap.
#include "lang/src/virtual/compile_catalog_listing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lang/tests/sql/compile_fixture.h"
#include "lang/tests/virtual/fake_catalog.h"

namespace zorvial::lang {
namespace compile_catalog_listing_test {

using V = RowValue;
using Rows = std::vector<std::vector<RowValue>>;

// Every db_indexes column except `table`, so a filter on `table` tests a column that the
// projection then drops.
const std::vector<std::string> kIndexColumns = {"name", "family", "field", "expression", "state"};

// Calls compile_catalog_listing directly, with no SQL text parsed, over three fixed index rows.
// The fake catalog also records which relations were read.
class CatalogListingTest : public testing::CompileFixture {
 protected:
  void SetUp() override {
    CompileFixture::SetUp();
    // Values follow the order table, name, family, field, expression, state. Two rows belong to t
    // and one to u, and only t_c_btree has a non-null expression, so filters on different columns
    // give different counts.
    catalog_.set_rows("db_indexes", {{V::text("t"), V::text("t_a_btree"), V::text("btree"),
                                      V::text("a"), V::null(), V::text("ready")},
                                     {V::text("u"), V::text("u_b_gin"), V::text("gin"),
                                      V::text("b"), V::null(), V::text("building (after 3)")},
                                     {V::text("t"), V::text("t_c_btree"), V::text("btree"),
                                      V::text("c"), V::text("lower"), V::text("ready")}});
  }

  // An empty `columns` asks for all columns, and no filter keeps all rows. Notices are copied on
  // failure too, so a test can check that a refused listing left none.
  QlResult<CatalogListing> listing(std::string_view relation, std::string label,
                                   std::optional<CatalogTextFilter> filter,
                                   const std::vector<std::string>& columns) {
    CompileContext c = context();
    catalog_.install(c.bind.seams);
    auto answer =
        compile_catalog_listing(c, relation, std::move(label), std::move(filter), columns);
    notices_ = c.notices;
    return answer;
  }

  testing::FakeCatalog catalog_;
  std::vector<std::string> notices_;
};

// Two of the three rows match, and their order is kept. The filter has to run on the full row
// before projection, since `table` is not among the columns asked for.
TEST_F(CatalogListingTest, ShowIndexesOnATableKeepsItsRowsProjected) {
  auto shown =
      listing("db_indexes", "SHOW INDEXES ON t", CatalogTextFilter{"table", "t"}, kIndexColumns);
  ASSERT_TRUE(shown) << shown.error().display();
  CatalogListing expected;
  expected.columns = kIndexColumns;
  expected.rows = {
      {V::text("t_a_btree"), V::text("btree"), V::text("a"), V::null(), V::text("ready")},
      {V::text("t_c_btree"), V::text("btree"), V::text("c"), V::text("lower"), V::text("ready")}};
  // Counts the rows built, not those kept: 3 here, although the listing has 2.
  expected.driver_note = "rows(db_indexes): 3 row(s) built from the catalog at prepare";
  expected.statement = "SHOW INDEXES ON t";
  expected.filters = {"table = 't'"};
  EXPECT_EQ(*shown, expected);
  // The whole listing takes one read of the relation; filtering does not read it again.
  EXPECT_EQ(catalog_.reads(), std::vector<std::string>{"db_indexes"});
}

TEST_F(CatalogListingTest, FiltersMatchTextExactly) {
  struct Case {
    CatalogTextFilter filter;
    size_t rows;
    std::string text;
  };
  // The filter text repeats the column name as the caller spelled it, so TABLE stays upper-case
  // though it matches `table`. A quote in the value is not doubled there: it's shows as 'it's'.
  // The `expression` case finds 1 row because the null expressions of the other two do not match.
  const Case cases[] = {
      {{"table", "missing"}, 0, "table = 'missing'"},
      {{"table", "T"}, 0, "table = 'T'"},  // values compare case-sensitively
      {{"TABLE", "u"}, 1, "TABLE = 'u'"},  // column names do not
      {{"expression", "lower"}, 1, "expression = 'lower'"},
      {{"name", "it's"}, 0, "name = 'it's'"},
  };
  for (const Case& c : cases) {
    auto shown = listing("db_indexes", "SHOW", c.filter, kIndexColumns);
    ASSERT_TRUE(shown) << shown.error().display();
    EXPECT_EQ(shown->rows.size(), c.rows) << c.text;
    EXPECT_EQ(shown->filters, std::vector<std::string>{c.text});
    EXPECT_EQ(shown->driver_note, "rows(db_indexes): 3 row(s) built from the catalog at prepare");
  }
}

// With an empty column list the relation's own columns appear in their own order and the rows pass
// through unchanged.
TEST_F(CatalogListingTest, AllColumnsWithoutAList) {
  catalog_.set_rows("db_tables", {{V::text("t"), V::integer(1), V::integer(0), V::integer(2)}});
  auto shown = listing("db_tables", "SHOW TABLES", std::nullopt, {});
  ASSERT_TRUE(shown) << shown.error().display();
  EXPECT_EQ(shown->columns, (std::vector<std::string>{"name", "id", "rows", "fields"}));
  EXPECT_EQ(shown->rows, (Rows{{V::text("t"), V::integer(1), V::integer(0), V::integer(2)}}));
  EXPECT_TRUE(shown->filters.empty());
  // A SHOW listing sets none of the SELECT-only parts, so later handling must not find a limit,
  // order, distinct or explain in it.
  EXPECT_FALSE(shown->limit || shown->order || shown->distinct || shown->explain);
  EXPECT_EQ(shown->statement, "SHOW TABLES");
}

TEST_F(CatalogListingTest, ErrorsOfColumnsAndOfTheRowRead) {
  // One known and one unknown name: the good one does not rescue the listing. The message lists
  // all the relation's columns, including `table`, which was not asked for.
  auto column = listing("db_indexes", "SHOW", std::nullopt, {"name", "nosuch"});
  ASSERT_FALSE(column);
  EXPECT_EQ(column.error().display(),
            "engine: `db_indexes` has no column `nosuch`; it has table, name, family, field, "
            "expression, state");
  // A filter column that does not exist gives the same message as a projected one, instead of a
  // listing with no rows.
  auto filter = listing("db_indexes", "SHOW", CatalogTextFilter{"tbl", "t"}, kIndexColumns);
  ASSERT_FALSE(filter);
  EXPECT_EQ(filter.error().display(),
            "engine: `db_indexes` has no column `tbl`; it has table, name, family, field, "
            "expression, state");
  // An error from the row read comes back with its text unchanged, with nothing added by the
  // listing.
  catalog_.set_error("db_edges", QlError::engine("db_edges stopped at 65536 descents"));
  auto edges = listing("db_edges", "SHOW EDGES", std::nullopt, {});
  ASSERT_FALSE(edges);
  EXPECT_EQ(edges.error().display(), "engine: db_edges stopped at 65536 descents");
}

TEST_F(CatalogListingTest, RowsCutAtACapAreRefusedNotListedShort) {
  const std::string cap =
      "db_edges stopped at 65536 descents of the edge keyspace: the graph shape is DERIVED from "
      "written edges (GRAPH_CONTRACT 2.5) and the rows below are the triples found up to that "
      "cap, not every triple in the graph";
  // The second argument marks the rows as cut short. A row is still supplied, so the refusal below
  // is caused by the cap text and not by a lack of rows.
  catalog_.set_rows("db_edges", {{V::text("follows"), V::text("p"), V::text("p"), V::text("g")}},
                    cap);
  auto shown = listing("db_edges", "SHOW EDGES", std::nullopt, {});
  ASSERT_FALSE(shown);
  EXPECT_EQ(shown.error().display(), "unsupported: `db_edges` answered only part of its rows: " +
                                         cap + ". Refused rather than answered short");
  // The cap text goes into the error only; leaving it as a notice too would report it twice.
  EXPECT_TRUE(notices_.empty());
}

TEST_F(CatalogListingTest, WithoutTheServicesTheListingIsNotBuilt) {
  // Uses context() directly and skips catalog_.install, so the seam for reading catalog rows is
  // unset. The compile has to answer an error in that case, not call through the empty seam.
  CompileContext c = context();
  auto none = compile_catalog_listing(c, "db_tables", "SHOW TABLES", std::nullopt, {});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().display(), "unsupported: catalog_view is not built yet");
}

}  // namespace compile_catalog_listing_test
}  // namespace zorvial::lang
