/*
 * Translates an aggregate plan into the specification the engine runs and into the list of columns
 * it outputs. Both functions keep the plan's order, so accumulator positions mean the same on
 * either side.
 */
#include "lang/src/sql/plan/select/aggregate_plan.h"

#include <algorithm>

namespace zorvial::lang {

namespace {

engine::AccumulatorSpec engine_accumulator(const AccumulatorSpec& spec) {
  engine::AccumulatorSpec out;
  out.kind = spec.kind;
  // An input that is neither an index nor a column leaves the engine's input at its default.
  if (const auto* index = std::get_if<AccumulatorSpec::Index>(&spec.input))
    out.input = engine::AccumulatorInput{engine::AccumulatorInput::Index{index->index}};
  else if (const auto* column = std::get_if<AccumulatorSpec::Column>(&spec.input))
    out.input = engine::AccumulatorInput{engine::AccumulatorInput::Field{column->name}};
  return out;
}

// The empty result stands for a source that is none of these three forms, and the specification is
// then built without a group key.
std::optional<engine::GroupKeySpec> engine_group_key(const GroupKeySource& key) {
  if (const auto* indexed = std::get_if<GroupKeySource::Indexed>(&key.value))
    return engine::GroupKeySpec{engine::GroupKeySpec::Index{indexed->index}};
  if (const auto* divided = std::get_if<GroupKeySource::Divided>(&key.value))
    return engine::GroupKeySpec{engine::GroupKeySpec::Divided{divided->index, divided->divisor}};
  if (const auto* column = std::get_if<GroupKeySource::RowColumn>(&key.value))
    return engine::GroupKeySpec{engine::GroupKeySpec::Field{column->column}};
  return std::nullopt;
}

}  // namespace

engine::AggregateSpec to_aggregate_spec(const AggregatePlan& plan,
                                        std::span<const engine::FilterSpec> filters) {
  engine::AggregateSpec spec;
  spec.group_limit = plan.limit;
  spec.group_key = engine_group_key(plan.group_key);
  spec.driver_request = plan.driver.request();
  // Without an order in the plan, the engine's default group order stays in place.
  if (plan.group_order)
    spec.group_order = {engine::GroupOrder::Kind::ByAccumulator, plan.group_order->descending,
                        plan.group_order->accumulator};
  spec.filters = filters;
  spec.accumulators.reserve(plan.accumulators.size());
  // Each accumulator is pushed in turn and none is skipped, because the HAVING terms and the group
  // order carry their accumulator references over unchanged.
  for (const AccumulatorSpec& accumulator : plan.accumulators)
    spec.accumulators.push_back(engine_accumulator(accumulator));
  spec.having.reserve(plan.having.size());
  // The cast below converts operators by numeric value, so both enums must number them alike. The
  // build stops if Ge differs; a change to any other operator has to be made in both enums.
  static_assert(static_cast<uint8_t>(CompareOp::Ge) == static_cast<uint8_t>(engine::HavingOp::Ge));
  for (const HavingTerm& term : plan.having)
    spec.having.push_back(engine::HavingPredicate{term.accumulator, term.operand,
                                                  static_cast<engine::HavingOp>(term.op)});
  spec.collection = plan.collection;
  return spec;
}

std::vector<engine::AggregateColumn> aggregate_columns(const AggregatePlan& plan) {
  std::vector<engine::AggregateColumn> columns;
  columns.reserve(plan.output_sources.size());
  for (const AggregatePlan::OutputSource& source : plan.output_sources) {
    // Sources {group key, accumulator 1} become {GroupKey, 0} and {Accumulator, 1}. The plan has a
    // single group key, so its index is a constant 0.
    if (const auto* accumulator =
            std::get_if<AggregatePlan::OutputSource::Accumulator>(&source.value))
      columns.push_back({engine::AggregateColumn::Kind::Accumulator, accumulator->index});
    else
      columns.push_back({engine::AggregateColumn::Kind::GroupKey, 0});
  }
  return columns;
}

}  // namespace zorvial::lang
