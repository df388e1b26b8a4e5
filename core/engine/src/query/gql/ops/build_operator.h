// build_operator: an operator-plan node into its operator, with every check of the tree's
// shape. A malformed plan fails with InvalidInput naming the broken rule, before anything runs.
//
// Positions: Spine (the plan's main part), ApplyInner (the inner side of an apply, whose rows
// start from the outer row lent to its Argument leaf), BufferedBranch (a branch of the Union
// under a Buffered, whose rows start from the Replay of the buffered table). The apply kind and
// the incoming width (the outer or buffered row's width) travel down with the position.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/engine/src/base/error.h"
#include "core/engine/src/query/gql/ops/operator.h"
#include "core/engine/src/query/gql/ops/operator_plan.h"

namespace zorvial::engine {

enum class BuildPosition : uint8_t { Spine = 0, ApplyInner = 1, BufferedBranch = 2 };
enum class ApplyKind : uint8_t { Optional = 0, Exists = 1, Call = 2 };

struct BuiltOperator {
  OperatorPtr op;
  uint16_t width = 0;  // the width of the rows it yields
};

// Plan binding calls it on the root with Spine, Optional (kind 0) and width 0; applies call it
// again for each outer row's inner side. `node` must outlive the operator built.
[[nodiscard]] Result<BuiltOperator> build_operator(const OperatorPlan& node,
                                                   std::span<const GqlValue> params,
                                                   BuildPosition position, ApplyKind apply,
                                                   uint16_t incoming_width);

// "slot {} is outside a row of {} slots" when slot >= width.
[[nodiscard]] Result<void> check_slot_in_row(uint16_t width, uint16_t slot);
// "a label or edge type is named twice" when two ids are equal.
[[nodiscard]] Result<void> check_distinct_ids(std::span<const uint64_t> ids);
// The count of a Literal (>= 0) or of a Parameter (an Int >= 0 at that index); every other
// case fails with "OFFSET and LIMIT take an integer from 0 to 9223372036854775807".
// REQUIRES: the source is not None.
[[nodiscard]] Result<uint64_t> resolve_page_count(const CountSource& source,
                                                  std::span<const GqlValue> params);
// Builds every branch in order with the same position, apply kind and incoming width; a branch
// whose rows are not `union_width` wide fails with "a union branch gives rows of {} slots, not
// {}" (branch width, union width). The first error stops.
[[nodiscard]] Result<std::vector<OperatorPtr>> build_union_branches(
    std::span<const PlanPtr> branches, std::span<const GqlValue> params, BuildPosition position,
    ApplyKind apply, uint16_t incoming_width, uint16_t union_width);
// Whether two neighbours of a sorted slot list are equal.
bool has_adjacent_duplicate(std::span<const uint16_t> sorted_slots);

}  // namespace zorvial::engine
