// Short builders of aggregate specifications over one collection, shared by the aggregate
// planning and executor tests.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/engine/src/query/aggregate/aggregate_spec.h"

namespace zorvial::engine::testing {

// The builders are all static, so a test fixture can inherit them and call them unqualified, as
// AggregateFixture does.
struct AggregateSpecBuilders {
  static AggregateSpec spec_over(CollectionId collection, std::vector<AccumulatorSpec> accumulators,
                                 std::optional<GroupKeySpec> key) {
    AggregateSpec s;
    s.accumulators = std::move(accumulators);
    s.group_key = std::move(key);
    s.collection = collection;
    return s;
  }
  static GroupKeySpec by_index(IndexId index) { return {GroupKeySpec::Index{index}}; }
  static GroupKeySpec by_field(std::string name) { return {GroupKeySpec::Field{std::move(name)}}; }
  // The divisor is passed on without a check here, so a zero or negative one can be used to build
  // a spec for a refusal test.
  static GroupKeySpec divided(IndexId index, int64_t divisor) {
    return {GroupKeySpec::Divided{index, divisor}};
  }
  // Counting rows needs no input, hence the empty optional.
  static AccumulatorSpec count_star() { return {AccumulatorKind::CountStar, std::nullopt}; }
  // The type of the second argument picks the input: an IndexId gives an index, a string gives a
  // field name.
  static AccumulatorSpec over(AccumulatorKind kind, IndexId index) {
    return {kind, AccumulatorInput{AccumulatorInput::Index{index}}};
  }
  static AccumulatorSpec over(AccumulatorKind kind, std::string field) {
    return {kind, AccumulatorInput{AccumulatorInput::Field{std::move(field)}}};
  }
};

}  // namespace zorvial::engine::testing
