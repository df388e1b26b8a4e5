// CREATE PROPERTY GRAPH and ALTER PROPERTY GRAPH ... ADD over edge tables made through the
// engine: the graph's existence, the vertex and edge tables, the ends of each edge table, and
// the labels the plan lists.
#include "lang/src/sql/ddl/property_graph.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/engine/src/index/graph/schemas.h"
#include "lang/tests/sql/ddl/ddl_fixture.h"

namespace zorvial::lang {
namespace property_graph_ddl_test {

using engine::Kind;
using engine::LayoutField;

// Compiles CREATE and ALTER PROPERTY GRAPH statements over real edge tables and checks the plan,
// the notice or the error text. SetUp makes two vertex tables and four edge tables, one of which
// is already declared by graph `g0`, so that both an existing and a missing graph can be named.
// One test compares a full plan value and its notices; the other runs a table of statements
// through answer_of(), which flattens the plan to text. No plan is executed, so the cases share
// one unchanged database.
constexpr const char* kLivesIn =
    "lives_in SOURCE KEY (person_id) REFERENCES person DESTINATION KEY (city_id) REFERENCES "
    "city";
// Both ends reference `person`, so this clause needs just one vertex table listed. It stops before
// any LABEL, as kLivesIn does, so that a test can append " LABEL friend" or leave the label to
// default to the table name.
constexpr const char* kKnows =
    "knows SOURCE KEY (a) REFERENCES person DESTINATION KEY (b) REFERENCES person";

class PropertyGraphDdl : public testing::DdlFixture {
 protected:
  void SetUp() override {
    DdlFixture::SetUp();
    person_ = table("person", {LayoutField{"name", Kind{Kind::Text}}});
    city_ = table("city", {LayoutField{"name", Kind{Kind::Text}}});
    // `since` is a plain property column without REFERENCES; the SOURCE KEY (since) case needs it
    // to reach the error for a key that names no row.
    lives_in_ = edge_table("lives_in", {{"person_id", person_}, {"city_id", city_}},
                           {LayoutField{"since", Kind{Kind::Int}}});
    knows_ = edge_table("knows", {{"a", person_}, {"b", person_}});
    works_at_ = edge_table("works_at", {{"p", person_}, {"c", city_}});
    // This declaration is what makes `g0` exist, since a graph is recorded by its edge tables. The
    // "already exists" case, the ALTER cases on `g0` and the "already declared" cases rest on it,
    // while the other three edge tables must stay undeclared to be usable there.
    declare(works_at_, "works_at", "p", "c", "g0");
    auto schema = engine::create_schema(db(), "app");
    ASSERT_TRUE(schema) << schema.error().display();
    // The schema must exist before this table is made in it. The empty braces stand for no
    // property columns and are there to reach the schema parameter.
    visits_ = edge_table("visits", {{"who", person_}, {"place", city_}}, {}, "app");
  }

  // The error's display text or the plan as text: the graph name, then one line per edge table.
  std::string answer_of(const std::string& sql) {
    Compiled compiled = compile(sql);
    if (!compiled.statement) return compiled.statement.error().display();
    // std::get throws std::bad_variant_access when the statement compiled to another kind, so an
    // unexpected plan fails the test instead of being rendered as something else.
    const auto& write = std::get<CompiledStatement::Write>(compiled.statement->value);
    const auto& plan = std::get<WritePlan::CreatePropertyGraph>(write.plan.value);
    std::string text = plan.name;
    // Adding `knows` to `g0` gives "g0", a line break, then "a b #<id> knows": source key,
    // destination key, table id, label. A plan with no edge tables leaves the graph name alone,
    // which is what the case adding only vertex tables expects.
    for (const WritePlan::GraphEdgeTable& edge : plan.edge_tables)
      text += "\n" + edge.source_key + " " + edge.destination_key + " #" +
              std::to_string(edge.edge_table.value) + " " + edge.label;
    return text;
  }

  // Writes an id in the same "#number" form as answer_of(), so expected texts can use the ids
  // SetUp received.
  std::string id(engine::CollectionId collection) { return "#" + std::to_string(collection.value); }

  engine::CollectionId person_, city_, lives_in_, knows_, works_at_, visits_;
};

TEST_F(PropertyGraphDdl, TwoEdgeTablesInDeclarationOrderAndOneNotice) {
  // `lives_in` has no LABEL and must take its table name, while `knows` is given `friend`. The
  // expected vector also fixes the order: edge tables appear as the statement lists them.
  Compiled compiled = compile(std::string("CREATE PROPERTY GRAPH g VERTEX TABLES (person, city) "
                                          "EDGE TABLES (") +
                              kLivesIn + ", " + kKnows + " LABEL friend)");
  ASSERT_TRUE(compiled.statement) << compiled.statement.error().display();
  const auto& write = std::get<CompiledStatement::Write>(compiled.statement->value);
  EXPECT_EQ(write.plan.value,
            WritePlan::Variant(WritePlan::CreatePropertyGraph{
                "g",
                {WritePlan::GraphEdgeTable{"person_id", "city_id", lives_in_, "lives_in"},
                 WritePlan::GraphEdgeTable{"a", "b", knows_, "friend"}}}));
  // The whole vector is compared, so a notice repeated for each of the two edge tables would fail
  // here.
  EXPECT_EQ(compiled.notices,
            std::vector<std::string>{
                "property graph `g` is a definition over the base graph: GRAPH_TABLE (g ...) walks "
                "the base graph, and a label outside the graph's tables is not refused "
                "(docs/core/EDGE_TABLES.md §5.2)"});
}

TEST_F(PropertyGraphDdl, CreateAndAlterAnswers) {
  // The text starts at GRAPH and leaves the EDGE TABLES parenthesis open: a case puts "CREATE
  // PROPERTY " in front and must close the list itself.
  const std::string vertices = "GRAPH g VERTEX TABLES (person, city) EDGE TABLES (";
  // Graph `g` can be created in case after case, and named as missing by an ALTER, because
  // compiling records nothing. For the same reason `knows` is still undeclared after the case that
  // adds it to `g0`.
  const std::pair<std::string, std::string> cases[] = {
      // The graph's existence.
      {"CREATE PROPERTY GRAPH g0 VERTEX TABLES (person, city) EDGE TABLES (" +
           std::string(kLivesIn) + ")",
       "property graph `g0` already exists (SQLSTATE 42P07)"},
      {"ALTER PROPERTY GRAPH g ADD EDGE TABLES (" + std::string(kKnows) + ")",
       "property graph `g` does not exist (SQLSTATE 42704)"},
      {"CREATE PROPERTY GRAPH g VERTEX TABLES (person)",
       "unsupported: CREATE PROPERTY GRAPH g with no EDGE TABLES: a property graph here is "
       "recorded by the edge tables it declares, over the base graph, so one with none has "
       "nothing to hold it"},
      // ALTER ... ADD needs no VERTEX TABLES; an ADD of vertex tables alone lists nothing.
      {"ALTER PROPERTY GRAPH g0 ADD EDGE TABLES (" + std::string(kKnows) + ")",
       "g0\na b " + id(knows_) + " knows"},
      {"ALTER PROPERTY GRAPH g0 ADD VERTEX TABLES (person)", "g0"},
      // Vertex tables.
      {"CREATE PROPERTY GRAPH g VERTEX TABLES (person, nosuch) EDGE TABLES (" +
           std::string(kKnows) + ")",
       "engine: no table named `nosuch`"},
      {"CREATE PROPERTY GRAPH g VERTEX TABLES (person, lives_in) EDGE TABLES (" +
           std::string(kKnows) + ")",
       "unsupported: `lives_in` is an edge table: list it under EDGE TABLES"},
      // Edge tables.
      {"CREATE PROPERTY " + vertices +
           "person SOURCE KEY (name) REFERENCES person DESTINATION KEY (name) REFERENCES city)",
       "unsupported: `person` is not an edge table: an edge table is a table whose REFERENCES "
       "columns name the rows its edges join"},
      {"CREATE PROPERTY " + vertices +
           "nosuch SOURCE KEY (a) REFERENCES person DESTINATION KEY (b) REFERENCES city)",
       "unsupported: `nosuch` is not an edge table: an edge table is a table whose REFERENCES "
       "columns name the rows its edges join"},
      // An edge table has one label, also when the same graph declared it.
      {"CREATE PROPERTY " + vertices +
           "works_at SOURCE KEY (p) REFERENCES person DESTINATION KEY (c) REFERENCES city)",
       "unsupported: `works_at` is already declared by a property graph: an edge table has one "
       "label, for good (docs/core/EDGE_TABLES.md §2.3)"},
      {"ALTER PROPERTY GRAPH g0 ADD EDGE TABLES (works_at SOURCE KEY (p) REFERENCES person "
       "DESTINATION KEY (c) REFERENCES city)",
       "unsupported: `works_at` is already declared by a property graph: an edge table has one "
       "label, for good (docs/core/EDGE_TABLES.md §2.3)"},
      // The ends.
      {"CREATE PROPERTY " + vertices +
           "lives_in SOURCE KEY (since) REFERENCES person DESTINATION KEY (city_id) REFERENCES "
           "city)",
       "unsupported: SOURCE KEY (since): `lives_in` declares no REFERENCES on `since`, so it "
       "names no row"},
      {"CREATE PROPERTY " + vertices +
           "lives_in SOURCE KEY (person_id) REFERENCES person DESTINATION KEY (person_id) "
           "REFERENCES city)",
       "unsupported: DESTINATION KEY (person_id) REFERENCES city: `lives_in`.`person_id` "
       "references another table"},
      {"CREATE PROPERTY " + vertices +
           "lives_in SOURCE KEY (person_id) REFERENCES nosuch DESTINATION KEY (city_id) "
           "REFERENCES city)",
       "engine: no table named `nosuch`"},
      {"CREATE PROPERTY GRAPH g VERTEX TABLES (person) EDGE TABLES (" + std::string(kLivesIn) + ")",
       "unsupported: DESTINATION KEY ... REFERENCES city: `city` is not among the graph's VERTEX "
       "TABLES"},
      {"CREATE PROPERTY GRAPH g EDGE TABLES (" + std::string(kKnows) + ")",
       "unsupported: SOURCE KEY ... REFERENCES person: `person` is not among the graph's VERTEX "
       "TABLES"},
      // ALTER ... ADD over REFERENCES tables listed nowhere compiles.
      {"ALTER PROPERTY GRAPH g0 ADD EDGE TABLES (" + std::string(kLivesIn) + " LABEL resides)",
       "g0\nperson_id city_id " + id(lives_in_) + " resides"},
      // A schema-qualified edge table prints as schema.name; its label is its bare name.
      {"CREATE PROPERTY " + vertices +
           "app.visits SOURCE KEY (who) REFERENCES person DESTINATION KEY (place) REFERENCES "
           "city)",
       "g\nwho place " + id(visits_) + " visits"},
      {"CREATE PROPERTY " + vertices +
           "app.visits SOURCE KEY (place) REFERENCES city DESTINATION KEY (who) REFERENCES "
           "city)",
       "unsupported: DESTINATION KEY (who) REFERENCES city: `app.visits`.`who` references "
       "another table"},
  };
  for (const auto& [sql, expected] : cases) EXPECT_EQ(answer_of(sql), expected) << sql;
}

}  // namespace property_graph_ddl_test
}  // namespace zorvial::lang
