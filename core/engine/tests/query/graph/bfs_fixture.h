// The graph of EdgeFixture with the verbs the breadth-first search tests share: edges with
// chosen properties, start rows, scalar postings of node predicates, and a meter whose polls
// count its steps.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/engine/src/budget/budget.h"
#include "core/engine/src/index/scalar/index_values.h"
#include "core/engine/src/records/row_keys.h"
#include "core/engine/tests/support/counting_interrupt.h"
#include "core/engine/tests/support/edge_fixture.h"

namespace zorvial::engine::testing {

class BfsFixture : public EdgeFixture {
 protected:
  // Both records of an edge with `properties` (an id of 0: none), and its endpoint keys.
  void link_with(const EdgeKey& e, const JsonValue& properties, uint64_t edge_id = 0) {
    put(edge_record_key(kPrimaryEdgeTag, e, edge_id), EdgeFixture::properties(properties));
    put(edge_record_key(kReverseEdgeTag, e, edge_id));
    ASSERT_TRUE(write_endpoint_keys(db(), e));
  }
  void row(EntityId e) { put(entity_key(e)); }

  static std::vector<uint8_t> int_key(int64_t v) {
    JsonValue value(v);
    return *scalar_value_key(Kind{Kind::Int}, &value);
  }
  static IndexDescriptor scalar_index(uint32_t collection, uint64_t id = 900) {
    IndexDescriptor index;
    index.id = IndexId{id};
    index.collection = CollectionId{collection};
    index.family = IndexFamily::Scalar;
    index.kind = Kind{Kind::Int};
    return index;
  }
  void posting(const IndexDescriptor& index, int64_t v, uint64_t sequence,
               const std::vector<uint8_t>& value = {}) {
    put(posting_key(index.id, int_key(v), sequence), value);
  }

  BudgetMeter& fresh_meter(QueryBudget budget = {}) {
    meter_.emplace(budget, &steps_);
    steps_.polls = 0;
    return *meter_;
  }
  uint64_t counter(BudgetResource r) const { return meter_->work().counter(r); }

  template <class T>
  static void expect_invalid(const QResult<T>& r, const std::string& message) {
    ASSERT_FALSE(r.has_value());
    ASSERT_EQ(r.error().kind(), QueryError::Kind::Database);
    EXPECT_EQ(r.error().database().kind(), Error::Kind::InvalidInput);
    EXPECT_EQ(r.error().database().message(), message);
  }
  template <class T>
  static void expect_error(const QResult<T>& r, Error::Kind kind, const std::string& message) {
    ASSERT_FALSE(r.has_value());
    ASSERT_EQ(r.error().kind(), QueryError::Kind::Database);
    EXPECT_EQ(r.error().database().kind(), kind);
    EXPECT_EQ(r.error().database().message(), message);
  }

  CountingInterrupt steps_;
  std::optional<BudgetMeter> meter_;
};

}  // namespace zorvial::engine::testing
