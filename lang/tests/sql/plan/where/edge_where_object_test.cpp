// The WHERE of an edge table read into its end filter: equalities joined by AND at any depth,
// the later of two values of one column, ends taking text keys, and every other shape refused
// naming the table.
#include "lang/src/sql/plan/where/edge_where_object.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/engine/src/index/graph/edge_table_definition.h"
#include "core/engine/src/json/json_text.h"
#include "core/kernel/src/base/debug_fmt.h"
#include "lang/tests/sql/compile_fixture.h"
#include "lang/tests/sql/parsed_where.h"

namespace zorvial::lang {
namespace edge_where_object_test {

using engine::Kind;

// Fixture with an edge table `e` whose two text columns are its ends and both refer to `person`;
// the integer columns `w` and `since` are plain edge data, `since` being declared a TIMESTAMP.
class EdgeWhereObject : public testing::CompileFixture {
 protected:
  void SetUp() override {
    CompileFixture::SetUp();
    const engine::CollectionId person = table("person", {{"name", Kind{Kind::Text}}});
    e_ = table("e",
               {{"src", Kind{Kind::Text}},
                {"dst", Kind{Kind::Text}},
                {"w", Kind{Kind::Int}},
                {"since", Kind{Kind::Int}}},
               {{"since", "TIMESTAMP"}});
    // The same reference list goes through the engine's validation and then into every call of
    // edge_where_object, so the tests read a WHERE against ends the engine has accepted.
    ends_.references = {{"src", person}, {"dst", person}};
    auto defined = engine::validate_edge_table_definition(db(), e_, ends_.references, {});
    ASSERT_TRUE(defined) << defined.error().display();
    commit();
  }

  // The end filter of `SELECT * FROM t WHERE {where}`'s conjuncts as JSON text, or the error.
  std::string filter(const std::string& where, std::string_view table = "e") {
    // The parsed statement names `t`, but only its filters are used; the table name seen in a
    // refusal comes from the `table` argument.
    SelectStatement select = testing::parsed_select("SELECT * FROM t WHERE " + where);
    CompileContext c = context();
    auto object = edge_where_object(c, e_, table, ends_, select.filters);
    return object ? engine::to_json_text(*object) : object.error().display();
  }

  engine::CollectionId e_;
  engine::EdgeTableBinding ends_;
};

TEST_F(EdgeWhereObject, EqualitiesJoinedByAnd) {
  // One message covers every unsupported shape, while a wrong literal type or an unknown column
  // keeps an error of its own.
  const std::string refused =
      "unsupported: a WHERE on edge table `e` is `column = value` joined by AND, naming an end: "
      "the read is that end's edges (docs/core/EDGE_TABLES.md §5.1)";
  // The expected JSON lists its keys alphabetically, whatever order the WHERE has. A timestamp
  // text becomes microseconds since 1970: 2024-01-01 is day 19723, times 86400 is 1704067200
  // seconds, hence 1704067200000000.
  const std::pair<const char*, std::string> cases[] = {
      {"src = 'a'", R"({"src":"a"})"},
      {"src = 'a' AND (dst = 'b' AND w = 2)", R"({"dst":"b","src":"a","w":2})"},
      {"(src = 'a' AND w = 1) AND (dst = 'b' AND since = '2024-01-01')",
       R"({"dst":"b","since":1704067200000000,"src":"a","w":1})"},
      {"src = 'a' AND src = 'b'", R"({"src":"b"})"},
      {"src = NULL", R"({"src":null})"},
      {"src = 'a' OR dst = 'b'", refused},
      {"w > 2", refused},
      {"src = 'a' AND w <> 2", refused},
      {"NOT (src = 'a')", refused},
      {"src IS NULL", refused},
      {"w BETWEEN 1 AND 2", refused},
      {"src IN ('a', 'b')", refused},
      {"_key = 'a'", refused},
      {"w::int = 2", refused},
      {"src = 1", "`src` names a row by its TEXT key, not 1 (SQLSTATE 42804)"},
      {"w = 'x'", "`w` is an integer column and the literal is \"x\" (SQLSTATE 42804)"},
      {"nosuch = 1", "engine: no column `nosuch` in this collection"},
  };
  for (const auto& [where, expected] : cases) EXPECT_EQ(filter(where), expected) << where;
  // A NUL separates schema from table in the stored name, and the message shows it as a dot. It is
  // appended as a char because a C string literal would end there.
  EXPECT_EQ(filter("w > 2", std::string("crm") + '\0' + "e"),
            "unsupported: a WHERE on edge table `crm.e` is `column = value` joined by AND, naming "
            "an end: the read is that end's edges (docs/core/EDGE_TABLES.md §5.1)");
}

TEST_F(EdgeWhereObject, NoWhereIsAnEmptyFilter) {
  CompileContext c = context();
  // With no conjuncts there is nothing to refuse, so the result is an empty object even though it
  // names no end.
  auto object = edge_where_object(c, e_, "e", ends_, {});
  ASSERT_TRUE(object) << object.error().display();
  EXPECT_EQ(engine::to_json_text(*object), "{}");
}

TEST(CollectConjuncts, AndNodesAreFlattenedInWrittenOrder) {
  // Only AND is opened up. The OR and the NOT each stay whole as one conjunct, so five comparisons
  // give four entries: a, the OR of b and c, d, and the NOT of e.
  const BooleanFilter tree =
      testing::parsed_where("(a = 1 AND (b = 2 OR c = 3)) AND (d = 4 AND NOT (e = 5))");
  // The entries are pointers, not copies, so `tree` has to outlive them.
  std::vector<const BooleanFilter*> leaves;
  collect_conjuncts(tree, leaves);
  std::vector<std::string> shapes;
  for (const BooleanFilter* leaf : leaves) shapes.push_back(kernel::debug_string(*leaf));
  ASSERT_EQ(shapes.size(), 4u);
  EXPECT_TRUE(shapes[0].starts_with("Leaf")) << shapes[0];
  EXPECT_TRUE(shapes[1].starts_with("Or")) << shapes[1];
  EXPECT_TRUE(shapes[2].starts_with("Leaf")) << shapes[2];
  EXPECT_TRUE(shapes[3].starts_with("Not")) << shapes[3];
  // Entries 0 and 2 are both leaves, so their kind alone would not reveal a swap; the column name
  // pins the order.
  EXPECT_NE(shapes[2].find("\"d\""), std::string::npos) << shapes[2];
}

}  // namespace edge_where_object_test
}  // namespace zorvial::lang
