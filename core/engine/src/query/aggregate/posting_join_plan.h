// The planner test of the posting-join shape: whether a grouped aggregate can be answered from
// index postings alone, walking the group key's own scalar index in key order (pass 1) and then
// each accumulator input's own scalar index (pass 2), reading no row.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/engine/src/query/aggregate/planned_inputs.h"
#include "core/engine/src/query/model/driver_plan.h"
#include "core/engine/src/schema/index_descriptor.h"

namespace zorvial::engine {

// One input index of pass 2 and the positions of the accumulators it feeds, in plan order.
struct SideIndex {
  IndexDescriptor index;
  std::vector<uint64_t> positions;
};

struct PostingJoinPlan {
  IndexDescriptor key_index;  // the group key's index, walked by pass 1
  // (accumulator position, carried) in plan order: every CountStar with false, every
  // accumulator that rides the key's index with true (its input is the key itself).
  std::vector<std::pair<uint64_t, bool>> carried;
  // In order of first appearance; each index once.
  std::vector<SideIndex> side_indexes;
  bool order_after = false;  // the group order names an accumulator: sort after the finish
};

// What the test reads besides the driver, the key and the accumulators.
struct GroupedScanContext {
  uint64_t residual_filters = 0;
  uint64_t having = 0;   // HAVING predicates
  bool skip = false;     // the skip-scan shape was chosen
  bool ordered = false;  // the groups arrive in the order they are emitted
};

// Whether the driver is a Scalar walk of `index` with both ends of its range unbounded.
bool walks_whole_index(const DriverPlan& driver, IndexId index);

// The posting-join plan, or none (the planner then chooses another shape), when all of these
// hold, tested in this order:
//   (1) at least one accumulator, no residual filter, no HAVING predicate, and not skip;
//   (2) a plain group key with a scalar index that rides the driver;
//   (3) a Scalar driver over that index with both ends of its range unbounded;
//   (4) each accumulator is CountStar, or rides the key's index, or reads its own scalar index
//       of a fitting kind: Int for Sum and Avg, Int or Real for Count, Min and Max;
//   (5) at least one side index.
// order_after is the negation of `ordered`. Never fails.
std::optional<PostingJoinPlan> plan_grouped_scan(const DriverPlan& driver, const GroupKeyPlan& key,
                                                 std::span<const PlannedAccumulator> accumulators,
                                                 const GroupedScanContext& context);

}  // namespace zorvial::engine
