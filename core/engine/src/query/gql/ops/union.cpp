/*
 * Drains the branches one after another from the front of a deque, passing duplicate rows through
 * and pulling a later branch only once the earlier ones have ended.
 */
#include "core/engine/src/query/gql/ops/union.h"

#include <iterator>
#include <memory>

namespace zorvial::engine {

QResult<std::optional<GqlRow>> next_of_branches(std::deque<OperatorPtr>& branches, ExecCtx& ctx) {
  while (!branches.empty()) {
    std::optional<GqlRow> row = ZV_TRY(branches.front()->next(ctx));
    if (row) return row;
    // An ended branch is dropped at once and never pulled again; a failing one returns above and
    // stays at the front.
    branches.pop_front();
  }
  return std::nullopt;
}

namespace {

class UnionOperator final : public Operator {
 public:
  explicit UnionOperator(std::vector<OperatorPtr> branches)
      : branches_(std::make_move_iterator(branches.begin()),
                  std::make_move_iterator(branches.end())) {}

  QResult<std::optional<GqlRow>> next(ExecCtx& ctx) override {
    return next_of_branches(branches_, ctx);
  }

 private:
  std::deque<OperatorPtr> branches_;
};

}  // namespace

OperatorPtr make_union(std::vector<OperatorPtr> branches) {
  return std::make_unique<UnionOperator>(std::move(branches));
}

}  // namespace zorvial::engine
