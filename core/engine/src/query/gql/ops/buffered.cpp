/*
 * Replays one stage's rows to several union branches. The first next() drains the input into
 * rows_. Each call then moves rows_ into the context, runs one step over the branches and moves it
 * back, so the context keeps no table between calls.
 */
#include "core/engine/src/query/gql/ops/buffered.h"

#include <deque>
#include <iterator>
#include <memory>

#include "core/engine/src/query/gql/ops/held_memory.h"
#include "core/engine/src/query/gql/ops/union.h"
#include "core/engine/src/query/gql/value/value_bytes.h"

namespace zorvial::engine {

namespace {

class BufferedOperator final : public Operator {
 public:
  BufferedOperator(OperatorPtr input, std::vector<OperatorPtr> branches)
      : branches_(std::make_move_iterator(branches.begin()),
                  std::make_move_iterator(branches.end())),
        input_(std::move(input)) {}

  QResult<std::optional<GqlRow>> next(ExecCtx& ctx) override {
    ZV_TRY(carry_held(ctx, held_));
    if (input_) {
      // Taking the input out of the member marks the drain as begun, so later calls skip it, and
      // destroys the previous stage when this block ends.
      OperatorPtr input = std::move(input_);
      while (true) {
        std::optional<GqlRow> row = ZV_TRY(input->next(ctx));
        if (!row) break;
        ZV_TRY(hold_memory(ctx, held_, BudgetResource::SortBytes, row_bytes(*row)));
        rows_.push_back(std::move(*row));
      }
    }
    ctx.incoming = std::move(rows_);
    QResult<std::optional<GqlRow>> result = next_of_branches(branches_, ctx);
    // The table is taken back before the result is examined, so an error or a yielded row also
    // leaves the context without it.
    rows_ = ctx.incoming ? std::move(*ctx.incoming) : std::vector<GqlRow>();
    ctx.incoming.reset();
    if (!result || *result) return result;
    rows_ = std::vector<GqlRow>();
    release_all_memory(ctx, held_);
    return std::nullopt;
  }

 private:
  std::deque<OperatorPtr> branches_;
  std::vector<GqlRow> rows_;
  OperatorPtr input_;
  HeldMemory held_;
};

}  // namespace

OperatorPtr make_buffered(OperatorPtr input, std::vector<OperatorPtr> branches) {
  return std::make_unique<BufferedOperator>(std::move(input), std::move(branches));
}

}  // namespace zorvial::engine
