/*
 * Passes the outer row from an apply to its inner tree through the execution context, one row per
 * loan.
 */
#include "core/engine/src/query/gql/ops/argument.h"

#include <memory>

namespace zorvial::engine {

namespace {

class ArgumentOperator final : public Operator {
 public:
  QResult<std::optional<GqlRow>> next(ExecCtx& ctx) override {
    if (!ctx.lent) return std::nullopt;
    std::optional<GqlRow> row = std::move(ctx.lent);
    // A moved-from optional stays engaged, so without this the next call would yield a row again.
    ctx.lent.reset();
    return row;
  }
};

}  // namespace

OperatorPtr make_argument() { return std::make_unique<ArgumentOperator>(); }

}  // namespace zorvial::engine
