/*
 * Runs a nested loop one pull at a time. The outer row whose body is open stays in current_
 * between calls, so one outer row can yield many results: a call first resumes the open body, and
 * only at its end closes it and pulls the next outer row.
 */
#include "core/engine/src/query/gql/ops/call_apply.h"

#include <memory>

#include "core/engine/src/query/gql/ops/held_memory.h"

namespace zorvial::engine {

namespace {

class CallApplyOperator final : public Operator {
 public:
  CallApplyOperator(OperatorPtr outer, ApplyInnerSide inner, std::span<const uint16_t> output_slots)
      : outer_(std::move(outer)), inner_(std::move(inner)), output_slots_(output_slots) {}

  QResult<std::optional<GqlRow>> next(ExecCtx& ctx) override {
    while (true) {
      if (current_ && inner_.op) {
        std::optional<GqlRow> body_row = ZV_TRY(inner_.pull(ctx));
        if (body_row) {
          ZV_TRY(charge_binding_row(ctx));
          // Copied, not moved, because the body's later rows need current_ whole: outer row (7,
          // Null) with output slot 1 and body rows (1) and (2) gives (7, 1), then (7, 2).
          GqlRow row = *current_;
          for (size_t column = 0; column < output_slots_.size(); ++column)
            row[output_slots_[column]] = std::move((*body_row)[column]);
          return row;
        }
      }
      if (current_) {
        inner_.close(ctx);
        current_.reset();
      }
      std::optional<GqlRow> outer_row = ZV_TRY(outer_->next(ctx));
      if (!outer_row) return std::nullopt;
      ZV_TRY(inner_.open(ctx, *outer_row));
      // Set only once the open has succeeded, so a failed open leaves no current row behind.
      current_ = std::move(outer_row);
    }
  }

 private:
  std::optional<GqlRow> current_;
  OperatorPtr outer_;
  ApplyInnerSide inner_;
  std::span<const uint16_t> output_slots_;
};

}  // namespace

OperatorPtr make_call_apply(OperatorPtr outer, ApplyInnerSide inner,
                            std::span<const uint16_t> output_slots) {
  return std::make_unique<CallApplyOperator>(std::move(outer), std::move(inner), output_slots);
}

}  // namespace zorvial::engine
