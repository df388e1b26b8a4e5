// WHERE over a catalog relation: the accepted predicates with their three-valued truth and
// their texts, the refusals, and the values read at prepare.
#include "lang/src/virtual/catalog_filter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lang/src/syntax/sql/debug_form.h"
#include "lang/tests/sql/parsed_where.h"
#include "lang/tests/virtual/catalog_select_fixture.h"

namespace zorvial::lang {
namespace catalog_filter_test {

// The fixture's listing() and error() run a statement, and rebind_reasons_ holds what the last
// listing recorded; this class adds the reduction of a listing to names.
class CatalogFilterTest : public testing::CatalogSelectFixture {
 protected:
  // "table.name" of every db_columns row the WHERE keeps, in order.
  std::vector<std::string> kept(const CatalogListing& shown) {
    // The SELECT must give table first and name second, since the cells are read by place; a
    // SELECT of one column would be read past its end. The rows are not sorted here, so comparing
    // the result also checks their order.
    std::vector<std::string> names;
    for (const std::vector<RowValue>& row : shown.rows)
      names.push_back(row[0].as_text() + "." + row[1].as_text());
    return names;
  }
};

using Names = std::vector<std::string>;

// The six rows in built order. Each table starts with `_key` at position 1, so users.name and
// orders.total are both at position 2. The cases below also rest on users.age being BIGINT and on
// orders.note having no declared type.
const Names kAll = {"users._key",  "users.name",   "users.age",
                    "orders._key", "orders.total", "orders.note"};

// Each case runs through the whole path from SQL text to listing, so one entry checks the parsed
// predicate, its printed form and the rows it keeps.
TEST_F(CatalogFilterTest, PredicatesKeepTheRowsTheyAreTrueFor) {
  struct Case {
    std::string where;
    // One text for each member of the top-level AND; an OR stays a single text in parentheses. The
    // texts are normalized: `2.0` prints as `2`, column names in lower case, and IS NOT NULL as
    // NOT over IS NULL. They are for display, as a quote inside a value is not doubled again.
    Names filters;
    // Empty when the predicate is false or unknown for every row. A listing cannot tell these two
    // apart; TruthIsThreeValued does.
    Names rows;
  };
  // Example of the NULL rule: for users.age, `declared_type IN ('BIGINT', NULL)` is true, so its
  // NOT is false. For a TEXT column the first member is false and the NULL one unknown, so IN is
  // unknown and so is its NOT. Neither keeps a row, hence the empty list under NOT.
  const Case cases[] = {
      {"position = '2'", {"position = '2'"}, {"users.name", "orders.total"}},
      {"position = 2", {"position = 2"}, {"users.name", "orders.total"}},
      {"position = 2.0", {"position = 2"}, {"users.name", "orders.total"}},
      {"position > 1.5",
       {"position > 1.5"},
       {"users.name", "users.age", "orders.total", "orders.note"}},
      // A text that reads as no integer meets no integer: unknown, whatever the operator.
      {"position = 'two'", {"position = 'two'"}, {}},
      {"position <> 'two'", {"position <> 'two'"}, {}},
      {"NOT (position = 'two')", {"NOT (position = 'two')"}, {}},
      // Values compare case-sensitively; column names do not.
      {"table = 'Users'", {"table = 'Users'"}, {}},
      {"TABLE = 'users'", {"table = 'users'"}, {"users._key", "users.name", "users.age"}},
      {"declared_type IS NULL", {"declared_type IS NULL"}, {"orders.note"}},
      {"declared_type IS NOT NULL",
       {"NOT (declared_type IS NULL)"},
       {"users._key", "users.name", "users.age", "orders._key", "orders.total"}},
      // NULL is unknown under a comparison, NOT and IN, and OR with a true member is true.
      {"declared_type <> 'TEXT'", {"declared_type <> 'TEXT'"}, {"users.age", "orders.total"}},
      {"NOT (declared_type = 'TEXT')",
       {"NOT (declared_type = 'TEXT')"},
       {"users.age", "orders.total"}},
      {"declared_type = 'TEXT' OR position = 3",
       {"(declared_type = 'TEXT' OR position = 3)"},
       {"users._key", "users.name", "users.age", "orders._key", "orders.note"}},
      {"declared_type IN ('BIGINT', NULL)", {"declared_type IN ('BIGINT', NULL)"}, {"users.age"}},
      {"NOT (declared_type IN ('BIGINT', NULL))", {"NOT (declared_type IN ('BIGINT', NULL))"}, {}},
      {"position IN (1, 3)",
       {"position IN (1, 3)"},
       {"users._key", "users.age", "orders._key", "orders.note"}},
      {"position BETWEEN 1 AND 2",
       {"position BETWEEN 1 AND 2"},
       {"users._key", "users.name", "orders._key", "orders.total"}},
      {"declared_type BETWEEN 'A' AND 'Z'",
       {"declared_type BETWEEN 'A' AND 'Z'"},
       {"users._key", "users.name", "users.age", "orders._key", "orders.total"}},
      // Booleans, also against boolean words; a text that is no boolean word is no boolean.
      {"not_null = true", {"not_null = TRUE"}, {"users._key", "orders._key"}},
      {"not_null = ' Yes '", {"not_null = ' Yes '"}, {"users._key", "orders._key"}},
      {"has_default = 'abc'", {"has_default = 'abc'"}, {}},
      {"1 = 1", {"true"}, kAll},
      {"1 <> 1", {"false"}, {}},
      {"position = 2 AND table = 'orders'", {"position = 2", "table = 'orders'"}, {"orders.total"}},
      {"(position = 1 OR position = 2) AND NOT (table = 'users')",
       {"(position = 1 OR position = 2)", "NOT (table = 'users')"},
       {"orders._key", "orders.total"}},
      {"name = 'it''s'", {"name = 'it's'"}, {}},
  };
  for (const Case& c : cases) {
    const CatalogListing shown = listing("SELECT table, name FROM db_columns WHERE " + c.where);
    EXPECT_EQ(shown.filters, c.filters) << c.where;
    EXPECT_EQ(kept(shown), c.rows) << c.where;
    // The note counts the rows built, not the rows kept: it says 6 even for `1 <> 1`, which keeps
    // none, because the filter runs over a list that is already complete.
    EXPECT_EQ(shown.driver_note, "rows(db_columns): 6 row(s) built from the catalog at prepare")
        << c.where;
    // The shown statement replaces the predicate with dots, so the text is the same for every case
    // and the predicate is visible in the filters alone.
    EXPECT_EQ(shown.statement, "SELECT table, name FROM db_columns WHERE ...") << c.where;
  }
}

// Builds the filters directly, without SQL, over a row of one cell, so that Unknown and False can
// be checked as different results.
TEST_F(CatalogFilterTest, TruthIsThreeValued) {
  using F = CatalogFilter;
  using V = RowValue;
  // The 0 is the cell's index in the row. That cell is NULL, so comparing it with 1 gives neither
  // true nor false.
  const F unknown{F::Compare{0, CompareOp::Eq, V::integer(1)}};  // over a NULL row value
  const F yes{F::Constant{true}};
  const F no{F::Constant{false}};
  const std::vector<V> row = {V::null()};
  auto truth = [&](const F& filter) { return filter.truth(row); };
  EXPECT_EQ(truth(unknown), Truth::Unknown);
  EXPECT_EQ(truth(F{F::Not{unknown}}), Truth::Unknown);
  EXPECT_EQ(truth(F{F::And{{yes, unknown}}}), Truth::Unknown);
  // A False member decides an AND even after an Unknown one, so evaluation must not stop at the
  // first Unknown. The OR below has the same rule with True.
  EXPECT_EQ(truth(F{F::And{{unknown, no}}}), Truth::False);
  EXPECT_EQ(truth(F{F::Or{{unknown, yes}}}), Truth::True);
  EXPECT_EQ(truth(F{F::Or{{no, unknown}}}), Truth::Unknown);
  EXPECT_EQ(truth(F{F::Not{F{F::Or{{no, unknown}}}}}), Truth::Unknown);
  // An empty list has no member to compare with, so the result is False and not Unknown, although
  // the cell is NULL.
  EXPECT_EQ(truth(F{F::InList{0, {}}}), Truth::False);
  EXPECT_EQ(truth(F{F::IsNull{0}}), Truth::True);
  // Only True matches. NOT of Unknown is still Unknown, so negating a filter does not turn the
  // rows it dropped for a NULL into matches.
  EXPECT_FALSE(F{F::Not{unknown}}.matches(row));
  // A JSON null is a value, not NULL.
  EXPECT_EQ(F{F::IsNull{0}}.truth({V::json(engine::JsonValue())}), Truth::False);
  EXPECT_EQ(F{F::IsNull{0}}.truth({V::missing()}), Truth::True);
}

TEST_F(CatalogFilterTest, PredicatesWithoutAMeaningOnARowValueAreRefused) {
  // The fixed part of the message. The debug form of the refused predicate follows it, so a change
  // in wording has to be made here as well.
  const std::string refusal =
      "unsupported: a predicate over `db_columns` is a comparison, IN, BETWEEN or IS NULL on one "
      "of its own columns: the rows are a bounded list built at prepare and there is no index "
      "over them, so a text search, a geometry, a traversal or a semi-join has nothing here to "
      "answer it. Refused rather than answered by a scan with a different meaning: ";
  // `_key = 'x'` has the shape of an accepted comparison but is refused too, as `_key` is not a
  // column of db_columns. It gets this refusal and not the missing-column error that `nosuch` gets
  // below.
  for (const char* where :
       {"name LIKE 'a%'", "_key = 'x'", "lower(name) = 'a'", "name::text = 'a'",
        "to_tsvector('simple', name) @@ to_tsquery('simple', 'a')",
        "ST_DWithin(name, ST_MakePoint(1, 2)::geography, 5)", "search(name, 'a')"}) {
    const std::string expected = refusal + debug_text(testing::parsed_where(where));
    EXPECT_EQ(error("SELECT name FROM db_columns WHERE " + std::string(where)), expected);
    // Checks the expectation itself: each predicate must parse to a single leaf, or the comparison
    // above would pass on a different kind of node.
    EXPECT_EQ(expected.substr(refusal.size(), 5), "Leaf(") << where;
  }
  // Inside AND, OR and NOT the refused node is the leaf itself.
  EXPECT_EQ(error("SELECT name FROM db_columns WHERE position = 1 OR NOT (_key = 'x')"),
            refusal + debug_text(testing::parsed_where("_key = 'x'")));
  EXPECT_EQ(error("SELECT name FROM db_columns WHERE nosuch = 1"),
            "engine: `db_columns` has no column `nosuch`; it has table, name, kind, "
            "declared_type, position, not_null, has_default");
  EXPECT_EQ(error("SELECT name FROM db_columns WHERE name = $1"),
            "parameter: $1 is not bound; 0 parameter(s) were given");
}

// The filter text shows the bound value in place of `$1`. The plan therefore fits that value
// alone, which is why reasons for a rebind are recorded.
TEST_F(CatalogFilterTest, AParameterIsReadAtPrepareWithItsTwoReasons) {
  const CatalogListing shown = listing("SELECT table, name FROM db_columns WHERE name = $1",
                                       {ParamValue{ParamValue::Text{"age"}}});
  EXPECT_EQ(kept(shown), (Names{"users.age"}));
  EXPECT_EQ(shown.filters, (Names{"name = 'age'"}));
  // One use of `$1` gives two reasons, the filter's own and the general one for a value read into
  // the plan, in this order.
  EXPECT_EQ(rebind_reasons_,
            (Names{"$1 is folded at prepare by a filter over a catalog view, which is applied at "
                   "prepare",
                   "$1 is folded at prepare by a value read into the plan"}));
  // The same filter with a literal records nothing, which also shows that the reasons of the
  // statement before are not carried over.
  listing("SELECT name FROM db_columns WHERE name = 'age'");
  EXPECT_TRUE(rebind_reasons_.empty());
}

}  // namespace catalog_filter_test
}  // namespace zorvial::lang
