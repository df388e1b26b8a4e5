/*
 * Reads node and edge properties from the fixture's database and compares the rendered values, the
 * errors and the work booked on the budget meter. SetUp commits two person nodes, and most node
 * tests go through read(), which turns a value or an error into one string so that both compare
 * the same way. Tests about charges hold their own BudgetMeter, because the counters add up over
 * calls that share it. The edge test makes its own link and sets a reference without a loaded bag
 * against one that carries it.
 */
#include "core/engine/src/query/gql/value/property_reads.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/engine/src/json/json_text.h"
#include "core/engine/tests/query/gql/gql_graph_fixture.h"

namespace zorvial::engine::testing {
namespace property_reads_test {

class GqlPropertyReadsTest : public GqlGraphTest {
 protected:
  void SetUp() override {
    GqlGraphTest::SetUp();
    // The column "never" is declared here but written by neither document, so reading it must give
    // the same Null as a name that was not declared.
    person_ = create("person", {{"name", Kind{Kind::Text}},
                                {"age", Kind{Kind::Int}},
                                {"score", Kind{Kind::Real}},
                                {"flag", Kind{Kind::Bool}},
                                {"doc", Kind{Kind::Json}},
                                {"loc", Kind{Kind::Point}},
                                {"emb", Kind::vector(3)},
                                {"never", Kind{Kind::Text}}});
    // "extra" and "Big" have no declared column. Big is 2^64 - 1, which does not fit a signed
    // 64-bit integer, so it is expected back as the nearest double.
    ann_ = put(person_, "ann", R"({"name": "Ann", "age": 41, "score": 2.5, "flag": true,
        "doc": "a json string", "loc": {"type": "Point", "coordinates": [1.5, 2.5]},
        "emb": [1, -2, 0.5], "extra": "free", "Big": 18446744073709551615})");
    // An explicit null for name, while score, emb and others are left out. Both read as Null, but
    // the listing of names tells them apart.
    bob_ = put(person_, "bob", R"({"name": null, "age": 7})");
    commit();
  }

  // Uses EXPECT because gtest's ASSERT macros need a function returning void. The streamed error
  // text is evaluated only when the check fails, so error() is not called on a success. A failed
  // insert returns a default id and lets the test run on.
  EntityId put(CollectionId collection, const std::string& key, const std::string& document) {
    auto json = parse_json_text(document);
    EXPECT_TRUE(json) << document;
    auto put = put_entry(db(), collection, key, *json);
    EXPECT_TRUE(put) << put.error().display();
    return put ? *put : EntityId{};
  }

  // n.p over a fresh meter, rendered for comparison.
  std::string read(EntityId id, std::string_view name) {
    BudgetMeter meter{QueryBudget{}};
    auto value = read_node_property(db(), id, name, meter);
    if (!value) return "error: " + kernel::debug_string(value.error());
    return kernel::debug_string(*value);
  }

  CollectionId person_;
  EntityId ann_, bob_;
};

TEST_F(GqlPropertyReadsTest, NodePropertiesByDeclaredKind) {
  struct Case {
    const char* name;
    const char* expected;
  };
  const Case cases[] = {
      {"name", R"(Text("Ann"))"},
      {"age", "Int(41)"},
      {"score", "Float(2.5)"},
      {"flag", "Bool(true)"},
      // A declared json column keeps a JSON string as JSON; a free member holding text is text.
      {"doc", R"(Json("a json string"))"},
      {"extra", R"(Text("free"))"},
      {"Big", "Float(1.8446744073709552e19)"},
      {"_key", R"(Text("ann"))"},
      {"__z7_key", R"(Text("ann"))"},
      // Names match byte for byte.
      {"NAME", "Null"},
      {"never", "Null"},
      {"absent", "Null"},
      {"emb", "Vector([1.0, -2.0, 0.5])"},
  };
  for (const Case& c : cases) EXPECT_EQ(read(ann_, c.name), c.expected) << c.name;
  EXPECT_EQ(read(bob_, "name"), "Null");
  EXPECT_EQ(read(bob_, "emb"), "Null");

  BudgetMeter meter{QueryBudget{}};
  auto loc = read_node_property(db(), ann_, "loc", meter);
  ASSERT_TRUE(loc) << kernel::debug_string(loc.error());
  ASSERT_EQ(loc->kind(), GqlValue::Kind::Geo);
  // The members come back sorted by name, coordinates before type, although the document wrote
  // type first.
  EXPECT_EQ(to_json_text(loc->as_geo()), R"({"coordinates":[1.5,2.5],"type":"Point"})");
}

// Two properties of the same row cost two primary reads and two decodes. A row cache inside the
// reader would lower these counts and fail the test.
TEST_F(GqlPropertyReadsTest, EveryNodeReadIsMeteredAndNothingIsCached) {
  BudgetMeter meter{QueryBudget{}};
  ASSERT_TRUE(read_node_property(db(), ann_, "name", meter));
  ASSERT_TRUE(read_node_property(db(), ann_, "age", meter));
  EXPECT_EQ(meter.work().primary_reads, 2u);
  EXPECT_EQ(meter.work().row_decodes, 2u);

  QueryBudget none;
  // With no primary reads allowed the very first read is refused, and the counter stays at 0: a
  // refused charge is not booked as work done.
  none.primary_reads = 0;
  BudgetMeter capped{none};
  auto refused = read_node_property(db(), ann_, "name", capped);
  ASSERT_FALSE(refused);
  expect_budget_refusal(refused.error(), BudgetResource::PrimaryReads, 0, 1);
  EXPECT_EQ(capped.work().primary_reads, 0u);
}

TEST_F(GqlPropertyReadsTest, AMissingNodeRowIsDamage) {
  // The collection exists but no row was put under sequence 999. That is reported as corruption,
  // whereas Null is the answer for a row that exists and lacks the property.
  EXPECT_EQ(read(EntityId{person_, 999}, "name"),
            R"(error: Database(Corrupt("a graph node's row is missing")))");
}

TEST_F(GqlPropertyReadsTest, StoreFailuresKeepTheirKind) {
  // A page store poisoned by a failed write answers the kernel's own error, not a bare Failed.
  db().store().poison();
  EXPECT_EQ(read(ann_, "name"), "error: Database(Kernel(StorePoisoned))");
}

TEST_F(GqlPropertyReadsTest, AFailedHandleAnswersFailed) {
  // The database handle is poisoned here, not its page store, so the plain Failed comes back
  // instead of the kernel error expected above.
  db().set_poisoned();
  EXPECT_EQ(read(ann_, "name"), "error: Database(Failed)");
}

TEST_F(GqlPropertyReadsTest, NodePropertyNamesListWhatTheRecordHolds) {
  BudgetMeter meter{QueryBudget{}};
  auto names = read_node_property_names(db(), bob_, meter);
  ASSERT_TRUE(names) << kernel::debug_string(names.error());
  // A column written as NULL is listed, one never written is not; the key under its stored name.
  EXPECT_EQ(*names, (std::vector<std::string>{"__z7_key", "age", "name"}));
  auto all = read_node_property_names(db(), ann_, meter);
  ASSERT_TRUE(all);
  // Names come in byte order: the capital B sorts before the underscore, and the underscore before
  // the small letters. "never" is missing because no value was written for it.
  EXPECT_EQ(*all, (std::vector<std::string>{"Big", "__z7_key", "age", "doc", "emb", "extra", "flag",
                                            "loc", "name", "score"}));
  // Each listing cost one primary read, however many names the row holds: three for bob and ten
  // for ann.
  EXPECT_EQ(meter.work().primary_reads, 2u);
}

TEST_F(GqlPropertyReadsTest, EdgeReadsChargeOnlyWithoutTheBag) {
  EntityId a = node(people_, "a");
  EntityId b = node(people_, "b");
  EdgeKey key = link_nodes(a, "knows", b, *parse_json_text(R"({"since": 2001, "w": "x"})"));
  commit();
  // A null bag means that the properties are not loaded, so a read has to fetch the edge through
  // the store and pay for it.
  const EdgeRef bare{key, 0, nullptr};
  BudgetMeter meter{QueryBudget{}};
  auto since = read_edge_property(db(), bare, "since", meter);
  ASSERT_TRUE(since) << kernel::debug_string(since.error());
  EXPECT_EQ(kernel::debug_string(*since), "Int(2001)");
  // The capital S matches nothing, since edge names also compare byte for byte. The miss gives
  // Null, not an error, and costs the same graph edge as a hit.
  auto missing = read_edge_property(db(), bare, "Since", meter);
  ASSERT_TRUE(missing);
  EXPECT_TRUE(missing->is_null());
  // One graph edge per read of an edge met against its direction.
  EXPECT_EQ(meter.work().graph_edges, 2u);

  auto bag = read_edge_bag(db(), bare, meter);
  ASSERT_TRUE(bag);
  // The same edge, now carrying its loaded bag. Reads are answered from memory, so the new meter
  // books no graph edges and its step count equals that of an untouched meter.
  const EdgeRef carried{key, 0, *bag};
  BudgetMeter free{QueryBudget{}};
  auto w = read_edge_property(db(), carried, "w", free);
  ASSERT_TRUE(w);
  EXPECT_EQ(kernel::debug_string(*w), R"(Text("x"))");
  auto names = read_edge_property_names(db(), carried, free);
  ASSERT_TRUE(names);
  EXPECT_EQ(*names, (std::vector<std::string>{"since", "w"}));
  EXPECT_EQ(free.work().graph_edges, 0u);
  EXPECT_EQ(free.steps(), BudgetMeter{QueryBudget{}}.steps());

  QueryBudget none;
  none.graph_edges = 0;
  BudgetMeter capped{none};
  auto refused = read_edge_property(db(), bare, "since", capped);
  ASSERT_FALSE(refused);
  expect_budget_refusal(refused.error(), BudgetResource::GraphEdges, 0, 1);

  // An empty bag differs from a null one. The stored edge has two properties, so the empty list
  // shows that the carried bag was used and the store was not asked.
  auto empty_bag = std::make_shared<const JsonValue>(JsonValue::object({}));
  auto none_listed = read_edge_property_names(db(), EdgeRef{key, 0, empty_bag}, free);
  ASSERT_TRUE(none_listed);
  EXPECT_TRUE(none_listed->empty());
}

}  // namespace property_reads_test
}  // namespace zorvial::engine::testing
