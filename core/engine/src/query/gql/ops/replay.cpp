/*
 * Hands out the lent incoming table row by row, a cursor being the only state kept between calls.
 */
#include "core/engine/src/query/gql/ops/replay.h"

#include <memory>

namespace zorvial::engine {

namespace {

class ReplayOperator final : public Operator {
 public:
  QResult<std::optional<GqlRow>> next(ExecCtx& ctx) override {
    if (!ctx.incoming)
      return std::unexpected(
          QueryError(Error::invalid_input("a Replay ran with no incoming table lent to it")));
    if (cursor_ >= ctx.incoming->size()) return std::nullopt;
    // The cursor never moves back, so a second pass needs a new operator.
    return (*ctx.incoming)[cursor_++];
  }

 private:
  uint64_t cursor_ = 0;
};

}  // namespace

OperatorPtr make_replay() { return std::make_unique<ReplayOperator>(); }

}  // namespace zorvial::engine
