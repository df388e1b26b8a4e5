/*
 * Pulls input rows in a loop until the host tests one True, so a single call may consume many
 * rows, and nothing is kept between calls.
 */
#include "core/engine/src/query/gql/ops/filter.h"

#include <memory>

namespace zorvial::engine {

namespace {

class FilterOperator final : public Operator {
 public:
  FilterOperator(OperatorPtr input, uint32_t predicate)
      : input_(std::move(input)), predicate_(predicate) {}

  QResult<std::optional<GqlRow>> next(ExecCtx& ctx) override {
    // Made anew in each call because it refers to the current page's budget.
    EvalEnv env = ctx.env();
    while (true) {
      std::optional<GqlRow> row = ZV_TRY(input_->next(ctx));
      if (!row) return std::nullopt;
      Truth truth = ZV_TRY(ctx.host.test(predicate_, *row, env));
      if (truth == Truth::True) return row;
    }
  }

 private:
  OperatorPtr input_;
  uint32_t predicate_;
};

}  // namespace

OperatorPtr make_filter(OperatorPtr input, uint32_t predicate) {
  return std::make_unique<FilterOperator>(std::move(input), predicate);
}

}  // namespace zorvial::engine
