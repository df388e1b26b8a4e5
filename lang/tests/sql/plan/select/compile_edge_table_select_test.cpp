// SELECT over an edge table compiled into its read: the row columns and their date kinds, the
// projection and output names, the order, the limit and the end filter; each refusal in its
// place; EXPLAIN of the read, which reads nothing.
#include "lang/src/sql/plan/select/compile_edge_table_select.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/engine/src/json/json_text.h"
#include "lang/src/explain/edge_select_explain.h"
#include "lang/tests/run/edge_table_fixture.h"
#include "lang/tests/sql/parsed_where.h"

namespace zorvial::lang {
namespace compile_edge_table_select_test {

using engine::DeclaredType;
using engine::Kind;
using engine::LayoutField;

LayoutField text(const char* name) { return LayoutField{name, Kind{Kind::Text}}; }
LayoutField integer(const char* name) { return LayoutField{name, Kind{Kind::Int}}; }

// The fixture owns one edge table, `follows`, which the tests select from. shown() turns a plan or
// its error into one string, so a test case is a statement and the text it must give.
class CompileEdgeTableSelect : public testing::EdgeTableFixture {
 protected:
  void SetUp() override {
    EdgeTableFixture::SetUp();
    // The five non-text columns are all stored as Int, and their declared types alone tell them
    // apart. The order here fixes the positions the expected plans use: src is 0, since is 2 and w
    // is 6. Adding or moving a column shifts those numbers.
    follows_ = edge_table(
        "follows",
        {text("src"), text("dst"), integer("since"), integer("at"), integer("day"),
         integer("clock"), integer("w")},
        {DeclaredType{"since", "TIMESTAMPTZ"}, DeclaredType{"at", "TIMESTAMP"},
         DeclaredType{"day", "DATE"}, DeclaredType{"clock", "TIME"}, DeclaredType{"w", "BIGINT"}});
  }

  // The plan's parts as one text: "table; columns; projection; names; order; limit; filter".
  static std::string shown(const QlResult<EdgeRowsPlan>& plan) {
    // A refused statement shows its error text, which lets the refusal tests use the same helper
    // and comparison as the plans.
    if (!plan) return plan.error().display();
    std::string text = plan->table + ";";
    // The date kind is printed as the number behind its enum, so renumbering EdgeDateKind changes
    // the expected strings.
    for (const EdgeRowColumn& column : plan->row_columns)
      text += " " + column.name + "/" + std::to_string(static_cast<int>(column.date_kind));
    text += ";";
    // Positions index the row columns printed before them, and a column selected twice has its
    // position printed twice.
    for (size_t position : plan->projection) text += " " + std::to_string(position);
    text += ";";
    for (const std::string& name : plan->output_names) text += " " + name;
    text += "; ";
    // The order column is a position as well: `ORDER BY since DESC` prints as `2 desc`.
    text += plan->order
                ? std::to_string(plan->order->column) + (plan->order->descending ? " desc" : " asc")
                : "none";
    // The test is whether a limit exists, not whether it is nonzero, so `LIMIT 0` prints `0` and a
    // statement without a limit prints `none`.
    text += "; " + (plan->limit ? std::to_string(*plan->limit) : std::string("none"));
    return text + "; " + engine::to_json_text(plan->end_filter);
  }

  // Kept so that a test can derive from it an id that names no collection.
  engine::CollectionId follows_;
};

TEST_F(CompileEdgeTableSelect, PlansOfTheSelect) {
  // The date kinds: 0 none, 1 timestamp, 2 date.
  const std::string kColumns = " src/0 dst/0 since/1 at/1 day/2 clock/0 w/0";
  // The row columns are all seven in each case, whatever is selected; the projection alone narrows
  // them. In the second case `dst AS whom, src, dst` becomes positions 1 0 1, and the alias
  // changes the name but not the position. In the third, `w, *` yields eight outputs with w both
  // first and last.
  const std::pair<const char*, std::string> cases[] = {
      {"SELECT * FROM follows WHERE src = 'ann'",
       "follows;" + kColumns +
           "; 0 1 2 3 4 5 6; src dst since at day clock w; none; none; {\"src\":\"ann\"}"},
      {"SELECT dst AS whom, src, dst FROM follows WHERE dst = 'bob' AND w = 2 ORDER BY since "
       "DESC LIMIT 3",
       "follows;" + kColumns + "; 1 0 1; whom src dst; 2 desc; 3; {\"dst\":\"bob\",\"w\":2}"},
      {"SELECT w, * FROM follows ORDER BY w LIMIT 0",
       "follows;" + kColumns + "; 6 0 1 2 3 4 5 6; w src dst since at day clock w; 6 asc; 0; {}"},
  };
  for (const auto& [sql, expected] : cases) EXPECT_EQ(shown(plan(sql)), expected) << sql;
}

TEST_F(CompileEdgeTableSelect, Refusals) {
  // DISTINCT, GROUP BY and HAVING share one refusal text, so their three cases differ in the
  // statement alone.
  const char* kDistinct =
      "unsupported: SELECT DISTINCT, GROUP BY and HAVING over edge table `follows`: GRAPH_TABLE "
      "... RETURN groups edges; the table form reads one end's edges";
  // `Src` fails because names are matched by case. An unknown name has two wordings: in the select
  // list or the order it is the SQLSTATE 42703 text, while in the WHERE it is the engine's own
  // message about the collection.
  const std::pair<const char*, std::string> cases[] = {
      {"SELECT Src FROM follows WHERE src = 'ann'",
       "column `Src` does not exist in `follows` (SQLSTATE 42703)"},
      {"SELECT src FROM follows ORDER BY nope",
       "column `nope` does not exist in `follows` (SQLSTATE 42703)"},
      {"SELECT DISTINCT src FROM follows", kDistinct},
      {"SELECT src, count(*) FROM follows GROUP BY src", kDistinct},
      {"SELECT count(*) FROM follows HAVING count(*) > 1", kDistinct},
      {"SELECT _id FROM follows",
       "unsupported: the select list of edge table `follows` is `*` or its columns; Id is "
       "neither"},
      {"SELECT src, _key FROM follows",
       "unsupported: the select list of edge table `follows` is `*` or its columns; Key is "
       "neither"},
      {"SELECT count(*) FROM follows",
       "unsupported: the select list of edge table `follows` is `*` or its columns; "
       "Aggregate { function: Count, argument: Star } is neither"},
      {"SELECT w / 2 FROM follows",
       "unsupported: the select list of edge table `follows` is `*` or its columns; "
       "Divided { column: \"w\", divisor: 2 } is neither"},
      // The select list is checked before the order, the order before the WHERE.
      {"SELECT nope FROM follows ORDER BY other",
       "column `nope` does not exist in `follows` (SQLSTATE 42703)"},
      {"SELECT src FROM follows WHERE src = 'a' OR dst = 'b' ORDER BY other",
       "column `other` does not exist in `follows` (SQLSTATE 42703)"},
      {"SELECT src FROM follows WHERE src = 'a' OR dst = 'b'",
       "unsupported: a WHERE on edge table `follows` is `column = value` joined by AND, naming "
       "an end: the read is that end's edges (docs/core/EDGE_TABLES.md §5.1)"},
      {"SELECT src FROM follows WHERE src = 'ann' AND nope = 1",
       "engine: no column `nope` in this collection"},
      {"SELECT src FROM follows WHERE src = 'ann' AND w = 'heavy'",
       "`w` is an integer column and the literal is \"heavy\" (SQLSTATE 42804)"},
      {"SELECT src FROM follows ORDER BY w <-> '[1,2]'",
       "unsupported: edge table `follows` is ordered by one of its columns"},
  };
  for (const auto& [sql, expected] : cases) EXPECT_EQ(shown(plan(sql)), expected) << sql;
}

// The kind of error shows which check ran. With an id that has no layout, DISTINCT still ends as
// Unsupported, while the plain select gets as far as the layout and fails with an Engine error.
TEST_F(CompileEdgeTableSelect, DistinctIsRefusedBeforeTheLayoutIsRead) {
  const engine::CollectionId gone{follows_.value + 100};
  const engine::EdgeTableBinding ends;
  CompileContext c = context();
  // The collection and its name are passed as arguments, so the `x` in the parsed statement does
  // not choose the table.
  auto distinct = compile_edge_table_select(c, gone, "follows", ends,
                                            testing::parsed_select("SELECT DISTINCT src FROM x"));
  ASSERT_FALSE(distinct);
  EXPECT_EQ(distinct.error().kind(), QlError::Kind::Unsupported);
  auto plain = compile_edge_table_select(c, gone, "follows", ends,
                                         testing::parsed_select("SELECT src FROM x"));
  ASSERT_FALSE(plain);
  EXPECT_EQ(plain.error().kind(), QlError::Kind::Engine);
}

// The text shows the filter as JSON and the output names, so `w AS weight` is listed as `weight`.
// The second statement's ORDER BY and LIMIT compile but leave no line in the text.
TEST_F(CompileEdgeTableSelect, ExplainDescribesTheReadWithoutReadingIt) {
  const std::pair<const char*, const char*> cases[] = {
      {"EXPLAIN SELECT src, dst, since FROM follows WHERE src = 'ann'",
       "statement: SELECT from edge table follows\n"
       "driver: edges of one end (docs/core/EDGE_TABLES.md §5.1), read when the statement runs\n"
       "filter: {\"src\":\"ann\"}\n"
       "columns: src, dst, since\n"},
      // The read would refuse a filter that names no end; EXPLAIN does not run it.
      {"EXPLAIN SELECT w AS weight FROM follows WHERE w = 1 ORDER BY w DESC LIMIT 2",
       "statement: SELECT from edge table follows\n"
       "driver: edges of one end (docs/core/EDGE_TABLES.md §5.1), read when the statement runs\n"
       "filter: {\"w\":1}\n"
       "columns: weight\n"},
  };
  for (const auto& [sql, expected] : cases) {
    auto compiled = compile(sql);
    ASSERT_TRUE(compiled) << sql << ": " << compiled.error().display();
    // get_if gives null when the statement compiled to something other than a text, so the next
    // assertion guards the dereference.
    const auto* text = std::get_if<CompiledStatement::Text>(&compiled->value);
    ASSERT_NE(text, nullptr) << sql;
    EXPECT_EQ(text->text, expected) << sql;
  }
  // EXPLAIN fails as the SELECT does.
  auto refused = compile("EXPLAIN SELECT Src FROM follows");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(), "column `Src` does not exist in `follows` (SQLSTATE 42703)");
}

TEST_F(CompileEdgeTableSelect, FindsColumnsByTheirExactName) {
  // The list is built by hand with mixed case: `Dst` is found at position 1, and `dst` is missing.
  // The table name goes into the error as it was passed, here the qualified `s.t`.
  const std::vector<EdgeRowColumn> columns = {{"src", EdgeDateKind::None},
                                              {"Dst", EdgeDateKind::None}};
  EXPECT_EQ(find_edge_table_column(columns, "t", "Dst"), QlResult<size_t>(1));
  auto missing = find_edge_table_column(columns, "s.t", "dst");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().display(), "column `dst` does not exist in `s.t` (SQLSTATE 42703)");
}

}  // namespace compile_edge_table_select_test
}  // namespace zorvial::lang
