// A graph for the GQL operator tests: two collections, "people" and "things", whose rows have
// external keys, and edges written with the engine's link calls (a parallel edge of a linked
// tuple takes an edge id). With the fake host of gql_fixture.h, a source of given rows, and
// checks of the errors operators answer.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/engine/src/catalog/graph/edge_codec.h"
#include "core/engine/src/index/graph/graph_dictionary.h"
#include "core/engine/src/index/graph/link.h"
#include "core/engine/src/writes/row_put.h"
#include "core/engine/tests/query/gql/gql_fixture.h"
#include "core/engine/tests/support/row_write_fixture.h"

namespace zorvial::engine::testing {

// An InvalidInput error with exactly `message`.
inline void expect_invalid_input(const QueryError& error, std::string_view message) {
  ASSERT_EQ(error.kind(), QueryError::Kind::Database) << kernel::debug_string(error);
  EXPECT_EQ(error.database().kind(), Error::Kind::InvalidInput);
  EXPECT_EQ(error.database().message(), message);
}

// BudgetExceeded of `resource`, with the limit and the attempt when given.
inline void expect_budget_refusal(const QueryError& error, BudgetResource resource,
                                  std::optional<uint64_t> limit = std::nullopt,
                                  std::optional<uint64_t> attempted = std::nullopt) {
  ASSERT_EQ(error.kind(), QueryError::Kind::BudgetExceeded) << kernel::debug_string(error);
  EXPECT_EQ(error.resource(), resource) << kernel::debug_string(error);
  if (limit) {
    EXPECT_EQ(error.limit(), *limit);
  }
  if (attempted) {
    EXPECT_EQ(error.attempted(), *attempted);
  }
}

// A TestSource over `rows`, answering the end once they are given (and again from the start
// when pulled after it).
inline OperatorPtr rows_source(std::vector<GqlRow> rows,
                               std::shared_ptr<TestSource::Shared>* shared_out = nullptr) {
  auto shared = std::make_shared<TestSource::Shared>();
  shared->rows = std::move(rows);
  if (shared_out != nullptr) *shared_out = shared;
  return std::make_unique<TestSource>(shared);
}

class GqlGraphTest : public RowWriteTest {
 protected:
  void SetUp() override {
    RowWriteTest::SetUp();
    ASSERT_TRUE(admit_graph_feature(db()));
    commit();
    people_ = create("people", {});
    things_ = create("things", {});
  }

  // A row of `collection` under `key`.
  EntityId node(CollectionId collection, const std::string& key) {
    auto put = put_entry(db(), collection, key, JsonValue::object({}));
    EXPECT_TRUE(put) << put.error().display();
    return put ? *put : EntityId{};
  }
  // The edge of the tuple (from, type, to) in the base context, its bag `bag`.
  EdgeKey link_nodes(EntityId from, std::string_view type, EntityId to,
                     const JsonValue& bag = JsonValue::object({})) {
    auto linked = link(db(), from, type, to, bag);
    EXPECT_TRUE(linked) << linked.error().display();
    return linked ? *linked : EdgeKey{};
  }
  // Another edge of a tuple already linked, with an edge id of its own.
  WrittenEdge parallel_edge(const EdgeKey& key, const JsonValue& bag = JsonValue::object({})) {
    const std::vector<uint8_t> properties = *encode_edge_properties(bag);
    auto written = allocate_edge_id(db(), key, kernel::Bytes(properties.data(), properties.size()));
    EXPECT_TRUE(written) << written.error().display();
    return written ? *written : WrittenEdge{};
  }
  EdgeTypeId type_id(std::string_view name) {
    auto found = lookup_edge_type(db(), name);
    EXPECT_TRUE(found && *found) << name;
    return found && *found ? **found : EdgeTypeId{};
  }

  GqlRun runner(std::vector<GqlValue> params = {}) {
    return GqlRun(db(), host_, std::move(params));
  }

  FakeHost host_;
  CollectionId people_, things_;
};

}  // namespace zorvial::engine::testing
