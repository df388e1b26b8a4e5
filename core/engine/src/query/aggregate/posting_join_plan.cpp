/*
 * Turns a grouped aggregate down on its cheap conditions first, then sorts its accumulators in one
 * pass into those fed while the key's index is walked and those fed from an index of their own. A
 * recorded position is an offset into the accumulator list, and the join uses it to address each
 * group's states. One accumulator that fits neither way drops the whole plan, so a returned plan
 * holds each position exactly once.
 */
#include "core/engine/src/query/aggregate/posting_join_plan.h"

#include <algorithm>

namespace zorvial::engine {

namespace {

// Whether a side index of this kind can feed the function: the exact i128 sum of Sum and Avg
// takes integers only; counting and min/max take either number.
bool side_kind_fits(AccumulatorKind function, Kind::Code kind) {
  if (function == AccumulatorKind::Sum || function == AccumulatorKind::Avg) {
    return kind == Kind::Int;
  }
  return kind == Kind::Int || kind == Kind::Real;
}

}  // namespace

bool walks_whole_index(const DriverPlan& driver, IndexId index) {
  const auto* scalar = std::get_if<DriverPlan::Scalar>(&driver.data);
  return scalar != nullptr && scalar->index.id == index &&
         scalar->predicate.kind == ScalarKeyPredicate::Kind::Range &&
         !scalar->predicate.lower.bounded() && !scalar->predicate.upper.bounded();
}

std::optional<PostingJoinPlan> plan_grouped_scan(const DriverPlan& driver, const GroupKeyPlan& key,
                                                 std::span<const PlannedAccumulator> accumulators,
                                                 const GroupedScanContext& context) {
  if (accumulators.empty() || context.residual_filters != 0 || context.having != 0 ||
      context.skip) {
    return std::nullopt;
  }
  if (key.kind != GroupKeyPlan::Kind::Plain || !key.index || !key.rides) return std::nullopt;
  // The join walks the key's index from end to end and does not consult the driver's range, so a
  // bounded driver would gain rows the statement excludes.
  if (!walks_whole_index(driver, key.index->id)) return std::nullopt;

  PostingJoinPlan plan;
  plan.key_index = *key.index;
  for (uint64_t position = 0; position < accumulators.size(); ++position) {
    const PlannedAccumulator& accumulator = accumulators[position];
    if (accumulator.kind == AccumulatorKind::CountStar) {
      plan.carried.emplace_back(position, false);
      continue;
    }
    if (accumulator.rides) {
      plan.carried.emplace_back(position, true);
      continue;
    }
    if (!accumulator.index || !side_kind_fits(accumulator.kind, accumulator.index->kind.code)) {
      return std::nullopt;
    }
    // Accumulators over the same index share one walk: for SUM(a), COUNT(*), MAX(a) with an Int
    // index on a, side_indexes gets one entry with positions {0, 2} and carried gets (1, false).
    auto side =
        std::find_if(plan.side_indexes.begin(), plan.side_indexes.end(),
                     [&](const SideIndex& s) { return s.index.id == accumulator.index->id; });
    if (side == plan.side_indexes.end()) {
      plan.side_indexes.push_back(SideIndex{*accumulator.index, {}});
      // push_back may move the entries, so the iterator is taken afresh.
      side = plan.side_indexes.end() - 1;
    }
    side->positions.push_back(position);
  }
  if (plan.side_indexes.empty()) return std::nullopt;
  plan.order_after = !context.ordered;
  return plan;
}

}  // namespace zorvial::engine
