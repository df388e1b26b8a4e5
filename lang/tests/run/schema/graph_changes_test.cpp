// Edge tables and property graphs executed: CREATE TABLE of an edge table, CREATE and DROP
// PROPERTY GRAPH, their refusals, and what a refused statement leaves of itself.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/engine/src/index/graph/edge_table_map.h"
#include "core/engine/src/index/graph/graph_dictionary.h"
#include "lang/tests/run/schema/schema_exec_fixture.h"

namespace zorvial::lang {
namespace graph_changes_test {

using engine::Kind;
using engine::LayoutField;

// The edge table clause shared by the SQL tests. It names the columns a and b that SetUp gives to
// knows, and has no LABEL, so the edge type takes the table's name.
constexpr const char* kKnows =
    "knows SOURCE KEY (a) REFERENCES person DESTINATION KEY (b) REFERENCES person";

// SetUp leaves two edge tables undeclared and one already in graph g0. The tests then execute SQL
// or hand-built plans and read back the graph's members, the edge types and whether the writer is
// poisoned.
class GraphChanges : public testing::SchemaExecFixture {
 protected:
  void SetUp() override {
    SchemaExecFixture::SetUp();
    person_ = table("person", {LayoutField{"name", Kind{Kind::Text}}});
    city_ = table("city", {LayoutField{"name", Kind{Kind::Text}}});
    // Each pair is a column and the table it references. knows joins person to person, while
    // lives_in joins two different tables and adds since, a column that references nothing and so
    // cannot be an end.
    knows_ = edge_table("knows", {{"a", person_}, {"b", person_}});
    lives_in_ = edge_table("lives_in", {{"who", person_}, {"place", city_}},
                           {LayoutField{"since", Kind{Kind::Int}}});
    works_at_ = edge_table("works_at", {{"p", person_}, {"c", city_}});
    // works_at belongs to g0 from the start. This provides a table that is already declared, a
    // label that is already taken and a graph to drop.
    declare(works_at_, "works_at", "p", "c", "g0");
  }

  // An unknown graph gives an empty list without a failure, so tests can use emptiness to show
  // that nothing was declared. A failed lookup is also empty but fails the test.
  std::vector<engine::CollectionId> graph(const std::string& name) {
    auto found = engine::edge_table_lookup(db(), name);
    EXPECT_TRUE(found) << found.error().display();
    return found ? *found : std::vector<engine::CollectionId>{};
  }

  bool edge_type_exists(const std::string& label) {
    auto found = engine::lookup_edge_type(db(), label);
    EXPECT_TRUE(found) << found.error().display();
    return found && found->has_value();
  }

  // Builds the plan without the compiler, so the executor's own checks are reached even for
  // definitions that SQL might not let through.
  static WritePlan graph_plan(std::string name, std::vector<WritePlan::GraphEdgeTable> tables) {
    return WritePlan{WritePlan::CreatePropertyGraph{std::move(name), std::move(tables)}};
  }

  WritePlan::GraphEdgeTable knows(std::string label = "knows") const {
    return WritePlan::GraphEdgeTable{"a", "b", knows_, std::move(label)};
  }

  engine::CollectionId person_, city_, knows_, lives_in_, works_at_;
};

TEST_F(GraphChanges, CreateEdgeTableCommitsAnEdgeTable) {
  person_ = *collection("person");
  // The row is left uncommitted on purpose. The statement's own commit has to take it along, which
  // has_row confirms after the reopen.
  put_uncommitted(person_, "ann", R"({"name":"Ann"})");
  EXPECT_EQ(outcome_of("CREATE TABLE follows (src TEXT REFERENCES person, dst TEXT REFERENCES "
                       "person, since INT)"),
            "written 0");
  reopen();
  const std::optional<engine::CollectionId> follows = collection("follows");
  ASSERT_TRUE(follows);
  auto binding = engine::collection_descriptor(db(), *follows);
  // The lookup can succeed and still find no descriptor, so both levels are checked before the
  // references are read.
  ASSERT_TRUE(binding && *binding);
  // Only src and dst count as references; since is a plain column.
  ASSERT_EQ((*binding)->references.size(), 2u);
  EXPECT_EQ((*binding)->references[0].collection, person_);
  EXPECT_TRUE(has_row(person_, "ann"));
}

TEST_F(GraphChanges, AMissingReferencedTableCreatesNothing) {
  EXPECT_EQ(outcome_of("CREATE TABLE follows (src TEXT REFERENCES users, dst TEXT REFERENCES "
                       "person)"),
            "engine: `src` REFERENCES users: no table named `users`");
  // The missing table is found before anything is written, so the writer stays usable and no
  // rollback is needed.
  EXPECT_FALSE(db().poisoned());
  EXPECT_FALSE(collection("follows"));
}

TEST_F(GraphChanges, ARefusedDefinitionLeavesTheWriterFailedAndNothingAfterRollback) {
  put_uncommitted(person_, "bob", R"({"name":"Bob"})");
  // An edge table whose end is the table itself: refused after the collection was created.
  const WritePlan plan{WritePlan::CreateEdgeTable{
      "loop", {LayoutField{"src", Kind{Kind::Text}}}, {}, {}, {EdgeTableEnd{"src", "knows"}}, {}}};
  EXPECT_EQ(outcome_of(plan),
            "engine: InvalidInput(\"`src` references `knows`, an edge table: an edge joins two "
            "rows\")");
  EXPECT_TRUE(db().poisoned());
  // This declaration is valid by itself; it fails only because the writer is still poisoned.
  // Nothing can be written until the rollback.
  EXPECT_EQ(outcome_of(graph_plan("g", {knows()})), "engine: Failed");
  rollback();
  EXPECT_FALSE(collection("loop"));
  // bob was written before the refused statement but never committed, so the rollback removes him
  // together with the half-made collection.
  EXPECT_FALSE(has_row(person_, "bob"));
}

TEST_F(GraphChanges, CreatePropertyGraphDeclaresItsTablesDurably) {
  const std::string sql = std::string(
                              "CREATE PROPERTY GRAPH g VERTEX TABLES (person, city) "
                              "EDGE TABLES (") +
                          kKnows +
                          ", lives_in SOURCE KEY (who) REFERENCES person DESTINATION KEY (place) "
                          "REFERENCES city LABEL lives)";
  // The SQL is compiled once here just to learn its notice. outcome_of compiles it again and puts
  // that notice before the executor's message, joined by "; ".
  const std::vector<std::string> notices = compile(sql).notices;
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(outcome_of(sql),
            "message: " + notices[0] + "; CREATE PROPERTY GRAPH g: 2 edge table(s) declared");
  reopen();
  // The graph lists its tables in the order of the declaration. Below, knows gives its own name to
  // its edge type, while lives_in is registered under its LABEL, lives.
  EXPECT_EQ(graph("g"), (std::vector<engine::CollectionId>{knows_, lives_in_}));
  EXPECT_TRUE(edge_type_exists("knows"));
  EXPECT_TRUE(edge_type_exists("lives"));
}

TEST_F(GraphChanges, EveryRefusalOfADeclarationComesBeforeItsWrites) {
  const std::string cannot_name =
      "` cannot name a property graph: a name is 1..255 bytes and `base` is the default graph's";
  struct Case {
    std::string graph;
    WritePlan::GraphEdgeTable table;
    std::string message;
  };
  // Each case breaks one rule and keeps the rest valid. For example, works_at gets the unused
  // label w2, so only its earlier declaration can refuse it, and the free table knows gets the
  // taken label works_at. The default graph's name is refused in either letter case, and 256 bytes
  // is one over the limit.
  const Case cases[] = {
      {"BASE", knows(), "`BASE" + cannot_name},
      {"base", knows(), "`base" + cannot_name},
      {std::string(256, 'g'), knows(), "`" + std::string(256, 'g') + cannot_name},
      {"g",
       {"a", "a", knows_, "knows"},
       "SOURCE KEY and DESTINATION KEY name one column: an edge has two ends"},
      {"g",
       {"a", "b", person_, "p"},
       "`person` is not an edge table: an edge table is a table with REFERENCES columns"},
      {"g", {"p", "c", works_at_, "w2"}, "`works_at` is already declared by a property graph"},
      {"g",
       {"since", "place", lives_in_, "lives"},
       "`since` is not a REFERENCES column of `lives_in`: an end names a row"},
      {"g",
       {"who", "nowhere", lives_in_, "lives"},
       "`nowhere` is not a REFERENCES column of `lives_in`: an end names a row"},
      {"g", knows("works_at"),
       "edge type `works_at` already exists: an edge table's label must be new, because edges "
       "written without its types and key cannot be adopted"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(outcome_of(graph_plan(c.graph, {c.table})),
              "engine: InvalidInput(\"" + c.message + "\")");
    // The cases share one database without a rollback between them, so each refusal must leave the
    // writer usable for the next.
    EXPECT_FALSE(db().poisoned()) << c.message;
    EXPECT_TRUE(graph(c.graph).empty()) << c.message;
  }
  // 255 bytes is the longest accepted name. Declaring knows here also shows that none of the
  // refused cases had claimed the table or its label.
  const std::string longest(255, 'g');
  EXPECT_EQ(outcome_of(graph_plan(longest, {knows()})),
            "message: CREATE PROPERTY GRAPH " + longest + ": 1 edge table(s) declared");
  reopen();
  EXPECT_EQ(graph(longest), std::vector<engine::CollectionId>{knows_});
}

TEST_F(GraphChanges, RefusalsThroughSql) {
  const std::string prefix = "CREATE PROPERTY GRAPH ";
  const std::string tables = " VERTEX TABLES (person) EDGE TABLES (";
  // The same refusals as for the hand-built plans, reached from SQL text and with the same
  // wording.
  EXPECT_EQ(outcome_of(prefix + "BASE" + tables + kKnows + ")"),
            "engine: InvalidInput(\"`BASE` cannot name a property graph: a name is 1..255 bytes "
            "and `base` is the default graph's\")");
  EXPECT_EQ(outcome_of(prefix + "g" + tables +
                       "knows SOURCE KEY (a) REFERENCES person DESTINATION KEY (a) REFERENCES "
                       "person)"),
            "engine: InvalidInput(\"SOURCE KEY and DESTINATION KEY name one column: an edge has "
            "two ends\")");
  EXPECT_FALSE(db().poisoned());
  EXPECT_TRUE(graph("g").empty());
}

TEST_F(GraphChanges, ARefusalAfterAnAcceptedDeclarationLeavesTheWriterFailed) {
  // The first table is accepted and its declaration written before the second is refused. Unlike a
  // refusal of the first table, this leaves writes behind that only a rollback can undo.
  EXPECT_EQ(outcome_of(graph_plan("g", {knows(), {"a", "b", person_, "p"}})),
            "engine: InvalidInput(\"`person` is not an edge table: an edge table is a table with "
            "REFERENCES columns\")");
  EXPECT_TRUE(db().poisoned());
  rollback();
  EXPECT_TRUE(graph("g").empty());
  EXPECT_FALSE(edge_type_exists("knows"));
  // The same graph, table and label can be declared now, so the rollback removed every trace that
  // would have made them taken.
  EXPECT_EQ(outcome_of(graph_plan("g", {knows()})),
            "message: CREATE PROPERTY GRAPH g: 1 edge table(s) declared");
}

TEST_F(GraphChanges, DropPropertyGraphEndsTheMembershipOnly) {
  EXPECT_EQ(outcome_of("DROP PROPERTY GRAPH nope"),
            "property graph `nope` does not exist (SQLSTATE 42704)");
  EXPECT_EQ(outcome_of("DROP PROPERTY GRAPH IF EXISTS nope"),
            "message: DROP PROPERTY GRAPH IF EXISTS nope: no such property graph");
  // The edge type and the table outlive the graph, as the checks after the reopen show. A second
  // drop is then answered like that of a graph that never existed.
  EXPECT_EQ(outcome_of("DROP PROPERTY GRAPH g0"), "written 0");
  reopen();
  EXPECT_TRUE(graph("g0").empty());
  EXPECT_TRUE(edge_type_exists("works_at"));
  ASSERT_TRUE(collection("works_at"));
  EXPECT_EQ(outcome_of("DROP PROPERTY GRAPH g0"),
            "property graph `g0` does not exist (SQLSTATE 42704)");
}

}  // namespace graph_changes_test
}  // namespace zorvial::lang
