/*
 * Runs the inner operator once per outer row as a small state machine that survives between calls.
 * An outer row is lent through the context and also kept here, inner rows are passed on as they
 * come, and the inner end decides whether the kept row goes out with nulls.
 */
#include "core/engine/src/query/gql/ops/optional_apply.h"

#include <memory>

#include "core/engine/src/query/gql/ops/held_memory.h"
#include "core/kernel/src/base/panic.h"

namespace zorvial::engine {

namespace {

class OptionalApplyOperator final : public Operator {
 public:
  OptionalApplyOperator(OperatorPtr outer, OperatorPtr inner, std::span<const uint16_t> null_slots)
      : outer_(std::move(outer)), inner_(std::move(inner)), null_slots_(null_slots) {}

  QResult<std::optional<GqlRow>> next(ExecCtx& ctx) override {
    while (true) {
      if (state_ != State::Awaiting) {
        std::optional<GqlRow> inner_row = ZV_TRY(inner_->next(ctx));
        if (inner_row) {
          state_ = State::Matched;
          return inner_row;
        }
        // Still Lent at the inner end means no inner row came; after even one row the state is
        // Matched and the outer row is dropped.
        bool unmatched = state_ == State::Lent;
        state_ = State::Awaiting;
        GqlRow row = std::move(*current_);
        current_.reset();
        if (unmatched) {
          ZV_TRY(charge_binding_row(ctx));
          for (uint16_t slot : null_slots_) {
            if (slot >= row.size()) kernel::panic("an OptionalApply null slot lies past its row");
            row[slot] = GqlValue::null();
          }
          return row;
        }
      }
      std::optional<GqlRow> outer_row = ZV_TRY(outer_->next(ctx));
      if (!outer_row) return std::nullopt;
      // Lent as a copy, since the original is needed if the inner side gives nothing.
      ctx.lent = *outer_row;
      current_ = std::move(outer_row);
      state_ = State::Lent;
    }
  }

 private:
  // `current_` holds a row in Lent and Matched, none in Awaiting. Two inner rows give Lent,
  // Matched, Matched, Awaiting.
  enum class State : uint8_t { Lent = 0, Matched = 1, Awaiting = 2 };

  OperatorPtr outer_;
  OperatorPtr inner_;
  std::span<const uint16_t> null_slots_;
  std::optional<GqlRow> current_;
  State state_ = State::Awaiting;
};

}  // namespace

OperatorPtr make_optional_apply(OperatorPtr outer, OperatorPtr inner,
                                std::span<const uint16_t> null_slots) {
  return std::make_unique<OptionalApplyOperator>(std::move(outer), std::move(inner), null_slots);
}

}  // namespace zorvial::engine
