/*
 * Checks the functions that read paths, nodes and edges, each called by number through
 * eval_path_function. The fixture stores two people and one edge between them, which the tests of
 * labels and property names look up in the database. The path and element id tests use made-up ids
 * instead, and get their answers without a stored row. Tests that expect an error take the raw
 * result from call, while answer turns an unexpected error into a test failure.
 */
#include "lang/src/functions/gql/graph_functions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/engine/src/index/graph/graph_dictionary.h"
#include "core/engine/src/index/graph/link.h"
#include "lang/tests/functions/gql/scalar_expect.h"
#include "lang/tests/sql/compile_fixture.h"

namespace zorvial::lang::graph_functions_test {

using engine::EdgeRef;
using engine::EntityId;
using engine::GqlType;
using engine::GqlValue;
using engine::Step;
using testing::same_gql_value;

// These numbers select the function in eval_path_function, so their order has to match the one
// used there.
enum : uint8_t {
  kPathLength,
  kPathFirst,
  kPathLast,
  kNodes,
  kEdges,
  kIsAcyclic,
  kIsTrail,
  kElementId,
  kSourceNodeId,
  kDestinationNodeId,
  kLabels,
  kPropertyNames,
  kArrayLength
};

// Makes an id without storing anything, so the collection and sequence can be chosen to be easy to
// spot in an expected text.
EntityId entity(uint32_t collection, uint64_t sequence) {
  return EntityId{engine::CollectionId{collection}, sequence};
}

// The key holds both ends, the graph context and the type. Two edges with the same key are told
// apart by id, which the trail test uses for a parallel edge.
EdgeRef edge_between(EntityId from, EntityId to, uint64_t type, uint64_t id = 0) {
  return EdgeRef{engine::EdgeKey{from, engine::GraphContextId{1}, engine::EdgeTypeId{type}, to}, id,
                 nullptr};
}

GqlValue text_list(std::vector<std::string> names) {
  std::vector<GqlValue> items;
  for (std::string& name : names) items.push_back(GqlValue::text(std::move(name)));
  auto list = GqlValue::list(std::move(items), GqlType(GqlType::Kind::Text));
  // A refused list becomes null, so the comparison with the expected answer fails instead of
  // reading an empty result.
  return list ? std::move(*list) : GqlValue::null();
}

// Gives each test the same small graph: p1 linked to p2 by `knows`, both in the table person,
// committed before the test body runs.
class GqlGraphFunctionTest : public testing::CompileFixture {
 protected:
  void SetUp() override {
    // The base fixture comes first, since the table and the links below need its database.
    CompileFixture::SetUp();
    using engine::Kind;
    person_ = table("person", {{"name", Kind{Kind::Text}}, {"age", Kind{Kind::Int}}});
    ASSERT_TRUE(engine::admit_graph_feature(db()));
    // PropertyNames depends on these differences: name is written as null, age is left out, and
    // zeta and alpha are not among the declared columns.
    p1_ = EntityId{person_, put(person_, "p1", R"({"name": null, "zeta": 1, "alpha": true})")};
    p2_ = EntityId{person_, put(person_, "p2", R"({"name": "b"})")};
    // `since` is written before `a`, so the sorted answer expected in PropertyNames cannot simply
    // repeat the written order.
    auto linked =
        engine::link(db(), p1_, "knows", p2_, engine::testing::json(R"({"since": 2020, "a": 1})"));
    ASSERT_TRUE(linked) << linked.error().display();
    knows_ = *linked;
    commit();
  }

  // Limits and budget are new for each call, so what one call spends does not count against the
  // next. They live on this stack frame, which is enough because the environment is used only
  // during the call.
  EvalResult<GqlValue> call(uint8_t function, const GqlValue& argument) {
    engine::GqlLimits limits;
    engine::NoInterrupt quiet;
    engine::GqlBudget budget(limits, quiet);
    engine::EvalEnv env{db(), {}, budget};
    return eval_path_function(function, argument, env);
  }

  // The answer, or a failure naming the error.
  GqlValue answer(uint8_t function, const GqlValue& argument) {
    auto result = call(function, argument);
    if (!result) {
      // The error holds either a language error or an engine error; get_if gives null when it is
      // not the first.
      const auto* language = std::get_if<QlError>(&result.error().error);
      // ADD_FAILURE records the failure and lets the helper still return a value, whereas the
      // ASSERT macros work only in functions that return void.
      ADD_FAILURE() << "function " << int(function) << ": "
                    << (language ? language->display() : std::string("an engine error"));
      return GqlValue::null();
    }
    return std::move(*result);
  }

  engine::CollectionId person_{};
  EntityId p1_{}, p2_{};
  engine::EdgeKey knows_{};
};

TEST_F(GqlGraphFunctionTest, ABareStart) {
  // A path of one node and no edge: the length counts edges, hence 0, and the first and last node
  // are the same.
  GqlValue path = GqlValue::path(Step::start(engine::NodeRef{entity(3, 42)}));
  GqlValue node = GqlValue::node(entity(3, 42));
  EXPECT_TRUE(same_gql_value(answer(kPathLength, path), GqlValue::integer(0)));
  EXPECT_TRUE(same_gql_value(answer(kPathFirst, path), node));
  EXPECT_TRUE(same_gql_value(answer(kPathLast, path), node));
  GqlValue nodes = answer(kNodes, path);
  ASSERT_EQ(nodes.kind(), GqlValue::Kind::List);
  ASSERT_EQ(nodes.as_list().items().size(), 1u);
  EXPECT_TRUE(same_gql_value(nodes.as_list().items()[0], node));
  GqlValue edges = answer(kEdges, path);
  ASSERT_EQ(edges.kind(), GqlValue::Kind::List);
  EXPECT_TRUE(edges.as_list().items().empty());
  // An empty list still has to say that its elements are edges.
  EXPECT_EQ(edges.as_list().elem().kind(), GqlType::Kind::Edge);
  EXPECT_TRUE(same_gql_value(answer(kIsAcyclic, path), GqlValue::boolean(true)));
  EXPECT_TRUE(same_gql_value(answer(kIsTrail, path), GqlValue::boolean(true)));
}

// a -> b -> a: back to its start without a repeated edge; then the first edge again.
TEST_F(GqlGraphFunctionTest, APathBackToItsStart) {
  EntityId a = entity(3, 42), b = entity(5, 7);
  // Both edges have the same type and join the same two nodes, but the direction is part of the
  // key, so they are different edges.
  EdgeRef there = edge_between(a, b, 9), back = edge_between(b, a, 9);
  // Reads from the inside out: start at a, cross `there` to b, then `back` to a. The result is
  // extended again below in two different ways.
  auto cycle = Step::extend(Step::extend(Step::start({a}), there, true, {b}), back, true, {a});
  GqlValue path = GqlValue::path(cycle);
  EXPECT_TRUE(same_gql_value(answer(kPathLength, path), GqlValue::integer(2)));
  EXPECT_TRUE(same_gql_value(answer(kPathFirst, path), GqlValue::node(a)));
  EXPECT_TRUE(same_gql_value(answer(kPathLast, path), GqlValue::node(a)));
  // IS_ACYCLIC looks at nodes and IS_TRAIL at edges: a occurs twice here, but neither edge does.
  EXPECT_TRUE(same_gql_value(answer(kIsAcyclic, path), GqlValue::boolean(false)));
  EXPECT_TRUE(same_gql_value(answer(kIsTrail, path), GqlValue::boolean(true)));
  GqlValue nodes = answer(kNodes, path);
  ASSERT_EQ(nodes.as_list().items().size(), 3u);
  EXPECT_TRUE(same_gql_value(nodes.as_list().items()[0], GqlValue::node(a)));
  EXPECT_TRUE(same_gql_value(nodes.as_list().items()[1], GqlValue::node(b)));
  EXPECT_TRUE(same_gql_value(nodes.as_list().items()[2], GqlValue::node(a)));
  GqlValue edges = answer(kEdges, path);
  ASSERT_EQ(edges.as_list().items().size(), 2u);
  EXPECT_TRUE(same_gql_value(edges.as_list().items()[0], GqlValue::edge(there)));
  EXPECT_TRUE(same_gql_value(edges.as_list().items()[1], GqlValue::edge(back)));

  // The same edge crossed again is no trail; a parallel edge with another id is another edge.
  GqlValue repeated = GqlValue::path(Step::extend(cycle, there, true, {b}));
  EXPECT_TRUE(same_gql_value(answer(kIsTrail, repeated), GqlValue::boolean(false)));
  GqlValue parallel = GqlValue::path(Step::extend(cycle, edge_between(a, b, 9, 1), true, {b}));
  EXPECT_TRUE(same_gql_value(answer(kIsTrail, parallel), GqlValue::boolean(true)));
}

TEST_F(GqlGraphFunctionTest, ElementIds) {
  EdgeRef edge = edge_between(entity(3, 42), entity(5, 7), 9);
  struct Case {
    uint8_t function;
    GqlValue argument;
    const char* text;
  };
  // The edge text runs in the order start 3.42, graph context 1, type 9, end 5.7, id 0.
  // SOURCE_NODE_ID and DESTINATION_NODE_ID write a node just as ELEMENT_ID does, so their answers
  // can be compared with it.
  const Case cases[] = {
      {kElementId, GqlValue::node(entity(3, 42)), "n1:3.42"},
      {kElementId, GqlValue::edge(edge), "e1:3.42:1:9:5.7:0"},
      {kSourceNodeId, GqlValue::edge(edge), "n1:3.42"},
      {kDestinationNodeId, GqlValue::edge(edge), "n1:5.7"},
  };
  for (const Case& c : cases)
    EXPECT_TRUE(same_gql_value(answer(c.function, c.argument), GqlValue::text(c.text)));
}

TEST_F(GqlGraphFunctionTest, ArgumentKinds) {
  auto list =
      GqlValue::list({GqlValue::integer(1), GqlValue::integer(2)}, GqlType(GqlType::Kind::Int));
  ASSERT_TRUE(list);
  EXPECT_TRUE(same_gql_value(answer(kArrayLength, *list), GqlValue::integer(2)));
  GqlValue node = GqlValue::node(entity(3, 42));
  GqlValue path = GqlValue::path(Step::start({entity(3, 42)}));
  struct Case {
    uint8_t function;
    GqlValue argument;
    std::string message;
  };
  const Case cases[] = {
      {kPathLength, node, "PATH_LENGTH takes a path, not a node"},
      {kIsTrail, *list, "IS_TRAIL takes a path, not a list"},
      {kSourceNodeId, node, "SOURCE_NODE_ID takes an edge, not a node"},
      {kArrayLength, GqlValue::text("abc"), "ARRAY_LENGTH takes a list, not text"},
      {kElementId, path, "ELEMENT_ID takes a node or an edge, not a path"},
      {kLabels, GqlValue::integer(1), "LABELS takes a node or an edge, not an integer"},
      {kPropertyNames, *list, "PROPERTY_NAMES takes a node or an edge, not a list"},
  };
  for (const Case& c : cases) {
    // Uses call, because answer would report the expected error as a test failure.
    auto result = call(c.function, c.argument);
    ASSERT_FALSE(result) << c.message;
    const auto* language = std::get_if<QlError>(&result.error().error);
    ASSERT_NE(language, nullptr) << c.message;
    EXPECT_EQ(language->display(), c.message + " (SQLSTATE 42804)");
  }
}

TEST_F(GqlGraphFunctionTest, Labels) {
  // A node's label is the name of its table, and an edge's is the name behind its type id. A
  // single label still comes as a list.
  EXPECT_TRUE(same_gql_value(answer(kLabels, GqlValue::node(p1_)), text_list({"person"})));
  EdgeRef edge{knows_, 0, nullptr};
  EXPECT_TRUE(same_gql_value(answer(kLabels, GqlValue::edge(edge)), text_list({"knows"})));
  // An edge type id never interned has no name: damage, as the engine reports it.
  EdgeRef unknown{engine::EdgeKey{p1_, {}, engine::EdgeTypeId{77}, p2_}, 0, nullptr};
  auto result = call(kLabels, GqlValue::edge(unknown));
  ASSERT_FALSE(result);
  // Here the error has to be the engine's own, not a language error as in ArgumentKinds, so it is
  // converted before its text is compared.
  const auto* engine_error = std::get_if<engine::QueryError>(&result.error().error);
  ASSERT_NE(engine_error, nullptr);
  EXPECT_EQ(QlError::from_engine_error(*engine_error).display(),
            "engine: Corrupt(\"all metadata copies missing or damaged\")");
}

// Names come back sorted, with the underscore ahead of the lower-case letters.
TEST_F(GqlGraphFunctionTest, PropertyNames) {
  // A column written as NULL is listed, the external key under its stored name, a column
  // never written is not.
  EXPECT_TRUE(same_gql_value(answer(kPropertyNames, GqlValue::node(p1_)),
                             text_list({"__z7_key", "alpha", "name", "zeta"})));
  EXPECT_TRUE(
      same_gql_value(answer(kPropertyNames, GqlValue::node(p2_)), text_list({"__z7_key", "name"})));
  // An edge lists its own properties and has no external key among them.
  EdgeRef edge{knows_, 0, nullptr};
  EXPECT_TRUE(
      same_gql_value(answer(kPropertyNames, GqlValue::edge(edge)), text_list({"a", "since"})));
}

}  // namespace zorvial::lang::graph_functions_test
