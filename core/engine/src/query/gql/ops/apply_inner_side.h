// The inner side of an ExistsApply or a CallApply: the plan node it is built from, the inner
// operator while one is built, and what that operator's tree holds on the page's budget.
//
// States: closed (no lent row; an operator only before the first open, the one built with the
// apply) and open (an operator, the outer row lent to its Argument leaf). open() builds the
// operator when there is none and lends a copy of the outer row; close() drops the operator
// and any row still lent and gives back what the dropped tree still held (pulls go through
// pull(), which follows the holdings), so each outer row runs a fresh tree from the plan.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "core/engine/src/base/error.h"
#include "core/engine/src/query/gql/ops/build_operator.h"
#include "core/engine/src/query/gql/ops/operator.h"
#include "core/engine/src/query/gql/ops/operator_plan.h"
#include "core/engine/src/query/gql/ops/subtree_holdings.h"

namespace zorvial::engine {

struct ApplyInnerSide {
  const OperatorPlan* node = nullptr;  // never null; outlives the record
  OperatorPtr op;
  SubtreeHoldings held;
  uint16_t incoming_width = 0;
  ApplyKind kind = ApplyKind::Exists;
  uint16_t inner_width = 0;

  // Builds the operator when there is none (with the context's parameters), zeroes the held
  // counts for the context's page and lends a copy of `outer`, replacing any lent row.
  // Errors: build_operator's.
  [[nodiscard]] QResult<void> open(ExecCtx& ctx, const GqlRow& outer);
  // Drops the operator and the lent row; releases the held counts.
  void close(ExecCtx& ctx);
  // One pull of the operator. REQUIRES: open.
  [[nodiscard]] QResult<std::optional<GqlRow>> pull(ExecCtx& ctx);
};

// Builds `inner` in position ApplyInner with `kind` and `incoming_width`; `inner` must outlive
// the record.
[[nodiscard]] Result<ApplyInnerSide> build_apply_inner_side(const OperatorPlan& inner,
                                                            std::span<const GqlValue> params,
                                                            ApplyKind kind,
                                                            uint16_t incoming_width);

}  // namespace zorvial::engine
