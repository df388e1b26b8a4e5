// Reads of edge-table rows against real edge tables: the cells of each column kind, the end
// keys against properties named like the ends, ORDER BY with nulls and ties, LIMIT, and the
// failures (a missing end row, a filter without an end, an undeclared table), each leaving no
// rows behind.
#include "lang/src/run/read_edge_rows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/engine/src/index/graph/edge_table_reads.h"
#include "lang/src/run/json_member_value.h"
#include "lang/src/run/row_answer.h"
#include "lang/tests/run/edge_table_fixture.h"

namespace zorvial::lang {
namespace read_edge_rows_test {

using engine::DeclaredType;
using engine::Kind;
using engine::LayoutField;

LayoutField text(const char* name) { return LayoutField{name, Kind{Kind::Text}}; }
// Timestamp and date columns are made with this as well: their layout kind is Int, and the
// DeclaredType given beside the layout is what makes a read show them as time.
LayoutField integer(const char* name) { return LayoutField{name, Kind{Kind::Int}}; }

class ReadEdgeRows : public testing::EdgeTableFixture {
 protected:
  // The order matters. The base creates `people` and the graph header, the persons must be rows
  // before edges can name them as ends, and edge() binds the table, which needs the edge type that
  // edge_table() has declared.
  void SetUp() override {
    EdgeTableFixture::SetUp();
    // The expected texts rely on these three being created in this order: edges at one end are
    // read by their far end, and the tests expect ann before bob before cat.
    ann_ = person("ann");
    bob_ = person("bob");
    cat_ = person("cat");
    follows_ = edge_table(
        "follows",
        {text("src"), text("dst"), integer("since"), integer("day"), integer("w"), text("note")},
        {DeclaredType{"since", "TIMESTAMPTZ"}, DeclaredType{"day", "DATE"}});
    // Integers count microseconds from 1970-01-01 UTC. 1700000000000000 is 1700000000 seconds,
    // shown as 2023-11-14T22:13:20Z, and 86400000000 is exactly one day, shown as 1970-01-02.
    edge(follows_, ann_, bob_,
         R"({"since":1700000000000000,"day":86400000000,"w":5,"note":"first"})");
    // A string in a timestamp column, with `day` and `w` left out, gives the read a value it
    // cannot turn into time and two missing properties.
    edge(follows_, ann_, cat_, R"({"since":"soon","note":"second"})");
    // One microsecond before the epoch: the text must go back to 1969-12-31T23:59:59.999999Z,
    // which rounding toward zero would miss.
    edge(follows_, bob_, cat_, R"({"since":-1,"w":2})");
    // 18446744073709551615 is 2^64 - 1, above the signed range, and 2.5 is not an integer. Both
    // are expected as floats even though the columns are declared as a date and a timestamp.
    edge(follows_, cat_, ann_, R"({"day":18446744073709551615,"since":2.5})");
  }

  engine::EntityId ann_, bob_, cat_;
  engine::CollectionId follows_;
};

TEST_F(ReadEdgeRows, RowsOfTheSelectedEdges) {
  // The header that SELECT * gives, in the order of the table's layout. shown() adds a line break
  // only in front of a row, so this text is also the whole answer when no edge matches.
  const char* kColumns = "src, dst, since, day, w, note";
  // The LIMIT cases also fix the order of the steps. LIMIT 1 alone keeps bob, the first edge read,
  // but with ORDER BY w DESC it keeps cat, so the sort has to see both edges before the cut. A
  // limit of 9 over two edges just returns both.
  const std::pair<std::string, std::string> cases[] = {
      // A timestamp column answers its integers as ISO text, a date column as the day; a
      // string stays a string and a missing property is null.
      {"SELECT * FROM follows WHERE src = 'ann'",
       std::string(kColumns) +
           "\nText(\"ann\"), Text(\"bob\"), Text(\"2023-11-14T22:13:20Z\"), Text(\"1970-01-02\"), "
           "Int(5), Text(\"first\")"
           "\nText(\"ann\"), Text(\"cat\"), Text(\"soon\"), Null, Null, Text(\"second\")"},
      {"SELECT since, src FROM follows WHERE dst = 'cat'",
       "since, src\nText(\"soon\"), Text(\"ann\")\nText(\"1969-12-31T23:59:59.999999Z\"), "
       "Text(\"bob\")"},
      // Only an integer of the signed 64-bit range is an instant.
      {"SELECT since, day FROM follows WHERE src = 'cat'",
       "since, day\nFloat(2.5), Float(1.8446744073709552e19)"},
      {"SELECT dst AS whom FROM follows WHERE src = 'ann' AND dst = 'cat'", "whom\nText(\"cat\")"},
      // A property condition beside the end.
      {"SELECT note FROM follows WHERE src = 'ann' AND w = 5", "note\nText(\"first\")"},
      // An end named by a key of no row selects nothing.
      {"SELECT * FROM follows WHERE src = 'nobody'", kColumns},
      // 5 against null: the texts decide, "5" before "NULL".
      {"SELECT dst, w FROM follows WHERE src = 'ann' ORDER BY w",
       "dst, w\nText(\"bob\"), Int(5)\nText(\"cat\"), Null"},
      {"SELECT dst, w FROM follows WHERE src = 'ann' ORDER BY w DESC",
       "dst, w\nText(\"cat\"), Null\nText(\"bob\"), Int(5)"},
      // ORDER BY a column that is not selected.
      {"SELECT dst FROM follows WHERE src = 'ann' ORDER BY note DESC",
       "dst\nText(\"cat\")\nText(\"bob\")"},
      {"SELECT dst FROM follows WHERE src = 'ann' LIMIT 0", "dst"},
      {"SELECT dst FROM follows WHERE src = 'ann' LIMIT 1", "dst\nText(\"bob\")"},
      {"SELECT dst FROM follows WHERE src = 'ann' ORDER BY w DESC LIMIT 1", "dst\nText(\"cat\")"},
      {"SELECT dst FROM follows WHERE src = 'ann' LIMIT 9", "dst\nText(\"bob\")\nText(\"cat\")"},
  };
  // shown() turns a failed read into its error text, so a statement that fails to compile or run
  // appears as a mismatch beside its SQL.
  for (const auto& [sql, expected] : cases) EXPECT_EQ(shown(read(sql)), expected) << sql;
}

TEST_F(ReadEdgeRows, EndColumnsHoldTheEndKeysWhateverThePropertiesHold) {
  const engine::CollectionId knows = edge_table("knows", {text("src"), text("dst"), text("how")});
  // The properties claim other ends than the edge key does. edge() writes them as given, so the
  // record really holds both "mallory" and the key of ann.
  edge(knows, ann_, bob_, R"({"src":"mallory","dst":"eve","how":"work"})");
  // Makes sure the clash is real: the end column has the same name as the stored property.
  EXPECT_EQ(bound(knows).source_column, "src");
  EXPECT_EQ(shown(read("SELECT * FROM knows WHERE src = 'ann'")),
            "src, dst, how\nText(\"ann\"), Text(\"bob\"), Text(\"work\")");
  // The same edge reached from its destination, so the read through the other end must also ignore
  // the stored names.
  EXPECT_EQ(shown(read("SELECT src, dst FROM knows WHERE dst = 'bob'")),
            "src, dst\nText(\"ann\"), Text(\"bob\")");
}

TEST_F(ReadEdgeRows, DescendingOrderReversesEdgesOfEqualKeys) {
  const engine::CollectionId ties = edge_table("ties", {text("src"), text("dst"), integer("w")});
  // Read in the order of the far end, then of the edge id.
  const std::pair<engine::EntityId, const char*> edges[] = {
      {bob_, R"({"w":1})"}, {bob_, R"({"w":2})"}, {bob_, R"({"w":1})"}, {cat_, R"({"w":1})"}};
  // Three of the four edges join the same pair of rows. They stay separate edges, told apart by
  // their ids, even where the properties are equal too.
  for (const auto& [to, properties] : edges) edge(ties, ann_, to, properties);
  // Read order is bob 1, bob 2, bob 1, cat 1. Ascending by w keeps edges of equal w in that order:
  // bob, bob, cat, then the 2. Descending is the exact reverse of the ascending list, so cat comes
  // before the two bobs. A stable sort with the comparison turned round would leave the bobs in
  // front of cat and fail here.
  const std::pair<const char*, const char*> cases[] = {
      {"SELECT dst, w FROM ties WHERE src = 'ann'",
       "dst, w\nText(\"bob\"), Int(1)\nText(\"bob\"), Int(2)\nText(\"bob\"), Int(1)\n"
       "Text(\"cat\"), Int(1)"},
      {"SELECT dst, w FROM ties WHERE src = 'ann' ORDER BY w",
       "dst, w\nText(\"bob\"), Int(1)\nText(\"bob\"), Int(1)\nText(\"cat\"), Int(1)\n"
       "Text(\"bob\"), Int(2)"},
      {"SELECT dst, w FROM ties WHERE src = 'ann' ORDER BY w DESC",
       "dst, w\nText(\"bob\"), Int(2)\nText(\"cat\"), Int(1)\nText(\"bob\"), Int(1)\n"
       "Text(\"bob\"), Int(1)"},
      {"SELECT dst FROM ties WHERE src = 'ann' ORDER BY dst DESC LIMIT 2",
       "dst\nText(\"cat\")\nText(\"bob\")"},
  };
  // Two edges can print the same line, so what this comparison can tell is the place of cat and of
  // the 2 among the bobs.
  for (const auto& [sql, expected] : cases) EXPECT_EQ(shown(read(sql)), expected) << sql;
}

TEST_F(ReadEdgeRows, FailuresAnswerNoRows) {
  const engine::CollectionId broken = edge_table("broken", {text("src"), text("dst")});
  // An edge into a row that was never written, and one out of such a row.
  raw_edge(broken, ann_, engine::EntityId{people_, 998}, 1000);
  // Row ids 998 and 999 were given to no person. raw_edge() is needed because it stores both
  // records without checking the ends; the edge ids are passed in by hand.
  raw_edge(broken, engine::EntityId{people_, 999}, bob_, 1001);
  // An intact edge in the same table. Reading from cat answers it, so a broken edge elsewhere does
  // not spoil that read, while dst = 'bob' meets this edge and the broken one and must answer the
  // error without the good row.
  edge(broken, cat_, bob_);
  // An edge table no property graph has declared.
  const engine::CollectionId loose = table("loose", {text("src"), text("dst")});
  const std::vector<engine::EdgeTableBinding::Reference> references = {{"src", people_},
                                                                       {"dst", people_}};
  ASSERT_TRUE(engine::validate_edge_table_definition(db(), loose, references, {}));
  commit();

  // Shared by two cases: a WHERE with just a property condition is refused in the same way as no
  // WHERE at all.
  const char* kNoEnd =
      "engine: InvalidInput(\"a WHERE on `follows` must name `src` or `dst`: without an end the "
      "read is every edge of the type, and there is no index over edge properties "
      "(docs/core/EDGE_TABLES.md §4.5)\")";
  const std::pair<const char*, const char*> cases[] = {
      {"SELECT * FROM broken WHERE src = 'ann'",
       "engine: Corrupt(\"an edge's destination row is missing\")"},
      {"SELECT * FROM broken WHERE dst = 'bob'",
       "engine: Corrupt(\"an edge's source row is missing\")"},
      {"SELECT * FROM broken WHERE src = 'cat'", "src, dst\nText(\"cat\"), Text(\"bob\")"},
      {"SELECT * FROM follows WHERE w = 5", kNoEnd},
      {"SELECT * FROM follows", kNoEnd},
      {"SELECT * FROM loose WHERE src = 'ann'",
       "engine: InvalidInput(\"`loose` is an edge table no property graph has declared yet, so "
       "neither end is the source: declare it with CREATE PROPERTY GRAPH ... EDGE TABLES (loose "
       "SOURCE KEY (...) ... DESTINATION KEY (...) ...)\")"},
  };
  // The messages are compared in full, so a change to their wording has to be made here as well.
  for (const auto& [sql, expected] : cases) EXPECT_EQ(shown(read(sql)), expected) << sql;
}

// A read is complete or refused: at its cap every edge is answered, one more edge refuses the
// read rather than cutting it short.
TEST_F(ReadEdgeRows, ReadsAreCompleteOrRefused) {
  const engine::CollectionId many = edge_table("many", {text("src"), text("dst")});
  // Bound once and reused, since edge() binds the table and commits for every single edge, which
  // is a lot of work at this count.
  const engine::BoundEdgeTable table = bound(many);
  // All edges run from ann to bob, so one key fills both ends equally and the same table tests the
  // cap from the source and from the destination.
  const engine::EdgeKey key{ann_, engine::GraphContextId{0}, table.edge_type(), bob_};
  const engine::JsonValue empty = engine::JsonValue::object({});
  // Returns nothing because ASSERT_TRUE leaves the enclosing function with a plain return. A
  // failed write therefore ends this lambda, not the test around it.
  auto write = [&](size_t count) {
    for (size_t edge_index = 0; edge_index < count; ++edge_index) {
      auto written = engine::write_edge(db(), table.binding, key, empty);
      ASSERT_TRUE(written) << written.error().display();
      // Commits after 4096 edges at a time, at indexes 4095, 8191 and so on, so that a single
      // transaction does not hold them all. The commit after the loop covers the remainder, such
      // as the lone edge of write(1).
      if (edge_index % 4096 == 4095) commit();
    }
    commit();
  };
  // Exactly at the cap, which must still be answered.
  write(engine::kMaxEdgeTableRead);
  auto all = read("SELECT dst FROM many WHERE src = 'ann' LIMIT 3");
  ASSERT_TRUE(all) << all.error().display();
  EXPECT_EQ(all->rows.size(), 3u);
  auto every = read("SELECT dst FROM many WHERE dst = 'bob'");
  ASSERT_TRUE(every) << every.error().display();
  EXPECT_EQ(every->rows.size(), engine::kMaxEdgeTableRead);
  // One edge over. The statement with LIMIT 3 is now refused too, although it would return three
  // rows: the cap counts the edges at the end, not the rows that are left after the limit.
  write(1);
  for (const char* sql :
       {"SELECT dst FROM many WHERE src = 'ann' LIMIT 3", "SELECT dst FROM many WHERE dst = 'bob'"})
    EXPECT_EQ(shown(read(sql)),
              "engine: InvalidInput(\"more than 65536 edges of `many` at one end: the read is "
              "complete or it is an error\")")
        << sql;
}

TEST(JsonMemberValue, EachJsonKindBecomesItsCell) {
  const engine::JsonValue document = engine::testing::json(
      R"({"n":null,"b":true,"i":-3,"u":18446744073709551615,"f":2.5,"s":"x","a":[1],"o":{"k":1}})");
  // Of the numbers, -3 fits a signed 64-bit integer and stays one, while 2^64 - 1 does not and
  // becomes a real. Arrays and objects stay JSON. A member that is present as null and a member
  // that is absent give two different cells, null and missing.
  const std::pair<const char*, RowValue> cases[] = {
      {"n", RowValue::null()},
      {"b", RowValue::boolean(true)},
      {"i", RowValue::integer(-3)},
      {"u", RowValue::real(18446744073709551615.0)},
      {"f", RowValue::real(2.5)},
      {"s", RowValue::text("x")},
      {"a", RowValue::json(engine::testing::json("[1]"))},
      {"o", RowValue::json(engine::testing::json(R"({"k":1})"))},
      {"absent", RowValue::missing()},
  };
  for (const auto& [name, expected] : cases)
    EXPECT_EQ(json_member_value(document, name), expected) << name;
  // On a document that is an array the name "0" is not taken as a position: there are no members,
  // so the cell is missing.
  EXPECT_EQ(json_member_value(engine::testing::json("[1]"), "0"), RowValue::missing());
}

TEST(CollectResultColumns, EveryValueIsAJsonCellOfARowWithoutIdentity) {
  const std::vector<std::string> columns = {"a", "b"};
  const std::vector<std::vector<engine::JsonValue>> rows = {
      {engine::testing::json("1"), engine::testing::json(R"("x")")},
      {engine::testing::json("null"), engine::testing::json("[true]")}};
  // Values are wrapped as they are, in contrast to json_member_value: a JSON null becomes a JSON
  // cell that holds null, not RowValue::null(), and the string "x" a JSON cell, not a text cell.
  const RowAnswer answer = collect_result_columns(columns, rows);
  EXPECT_EQ(answer.columns, columns);
  ASSERT_EQ(answer.rows.size(), 2u);
  EXPECT_EQ(answer.rows[1].values[0], RowValue::json(engine::testing::json("null")));
  EXPECT_EQ(answer.rows[1].values[1], RowValue::json(engine::testing::json("[true]")));
  EXPECT_EQ(answer.rows[0].values[1], RowValue::json(engine::testing::json(R"("x")")));
  // These rows belong to no stored entity, so there is no id to give.
  for (const AnswerRow& row : answer.rows) EXPECT_FALSE(row.id.has_value());
}

}  // namespace read_edge_rows_test
}  // namespace zorvial::lang
