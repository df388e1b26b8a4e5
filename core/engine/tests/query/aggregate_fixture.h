// A collection "sales" for the aggregate executor tests: k, v (int), r (real) and t (text) with
// ready scalar indexes built over the empty collection, and g (int) without one. Rows put
// afterwards maintain the indexes; a field left out of a row is missing.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/engine/src/query/aggregate/aggregate_executor.h"
#include "core/engine/tests/query/aggregate_spec_builders.h"
#include "core/engine/tests/query/query_fixture.h"

namespace zorvial::engine::testing {

class AggregateFixture : public QueryFixture, public AggregateSpecBuilders {
 protected:
  void SetUp() override {
    QueryFixture::SetUp();
    sales_ =
        create("sales", {LayoutField{"k", Kind{Kind::Int}}, LayoutField{"v", Kind{Kind::Int}},
                         LayoutField{"r", Kind{Kind::Real}}, LayoutField{"t", Kind{Kind::Text}},
                         LayoutField{"g", Kind{Kind::Int}}});
    k_ = built(scalar_request(sales_, "k_idx", "k", Kind{Kind::Int}));
    v_ = built(scalar_request(sales_, "v_idx", "v", Kind{Kind::Int}));
    r_ = built(scalar_request(sales_, "r_idx", "r", Kind{Kind::Real}));
    st_ = built(scalar_request(sales_, "t_idx", "t", Kind{Kind::Text}));
  }

  void put_row(const std::string& key, std::vector<std::pair<std::string, JsonValue>> members) {
    JsonObject object;
    for (auto& [name, value] : members) object.insert_or_assign(name, std::move(value));
    auto put = put_entry(db(), sales_, key, JsonValue(std::move(object)));
    EXPECT_TRUE(put) << put.error().display();
  }

  AggregateSpec spec(std::vector<AccumulatorSpec> accumulators,
                     std::optional<GroupKeySpec> key = std::nullopt) const {
    return spec_over(sales_, std::move(accumulators), std::move(key));
  }

  AggregatePlan plan(const AggregateSpec& s) {
    auto planned = plan_aggregate(db(), s);
    EXPECT_TRUE(planned) << planned.error().display();
    return planned ? std::move(*planned) : AggregatePlan{};
  }

  // The key column, then every accumulator's value.
  static std::vector<AggregateColumn> all_columns(const AggregatePlan& p) {
    std::vector<AggregateColumn> columns = {{AggregateColumn::Kind::GroupKey, 0}};
    for (uint64_t i = 0; i < p.accumulators.size(); ++i)
      columns.push_back({AggregateColumn::Kind::Accumulator, i});
    return columns;
  }

  // Every page's group count, until a page is last or empty.
  std::vector<uint64_t> page_sizes(AggregatePlan& p, const AggregateRunLimits& limits = {}) {
    std::vector<uint64_t> sizes;
    while (true) {
      auto page = run_aggregate_page(p, limits);
      EXPECT_TRUE(page) << page.error().to_error().display();
      if (!page) break;
      sizes.push_back(page->groups.size());
      if (page->last || page->groups.empty()) break;
    }
    return sizes;
  }

  CollectionId sales_;
  IndexId k_, v_, r_, st_;
};

inline AggregateCell cell(int64_t v) { return {v}; }
inline AggregateCell cell(double v) { return {v}; }
inline AggregateCell cell(const char* v) { return {std::string(v)}; }
inline AggregateCell null_cell() { return {AggregateCell::Null{}}; }

}  // namespace zorvial::engine::testing
