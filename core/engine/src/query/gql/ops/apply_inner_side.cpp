/*
 * Runs an apply's inner plan afresh for each outer row: open() lends the row, pull() draws inner
 * rows, and close() drops the tree with its holdings.
 */
#include "core/engine/src/query/gql/ops/apply_inner_side.h"

namespace zorvial::engine {

QResult<void> ApplyInnerSide::open(ExecCtx& ctx, const GqlRow& outer) {
  // The first open() uses the operator that build_apply_inner_side() already built and checked;
  // after a close() it is built again from the plan.
  if (!op) {
    BuiltOperator built =
        ZV_TRY(build_operator(*node, ctx.params, BuildPosition::ApplyInner, kind, incoming_width));
    op = std::move(built.op);
  }
  held.reset(ctx.page);
  ctx.lent = outer;
  return {};
}

void ApplyInnerSide::close(ExecCtx& ctx) {
  op.reset();
  ctx.lent.reset();
  held.release(ctx);
}

QResult<std::optional<GqlRow>> ApplyInnerSide::pull(ExecCtx& ctx) { return held.pull(*op, ctx); }

Result<ApplyInnerSide> build_apply_inner_side(const OperatorPlan& inner,
                                              std::span<const GqlValue> params, ApplyKind kind,
                                              uint16_t incoming_width) {
  BuiltOperator built =
      ZV_TRY(build_operator(inner, params, BuildPosition::ApplyInner, kind, incoming_width));
  ApplyInnerSide side;
  side.node = &inner;
  side.op = std::move(built.op);
  side.incoming_width = incoming_width;
  side.kind = kind;
  side.inner_width = built.width;
  return side;
}

}  // namespace zorvial::engine
