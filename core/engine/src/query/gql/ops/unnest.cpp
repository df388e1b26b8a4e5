// Unnest's states: idle (take the next input row) -> unnesting (one row per element of the
// row's list) -> idle. The list in progress holds its value_total_bytes of list_bytes until its
// last element has left.
#include "core/engine/src/query/gql/ops/unnest.h"

#include <optional>
#include <utility>

#include "core/engine/src/query/gql/ops/held_memory.h"
#include "core/engine/src/query/gql/value/value_bytes.h"
#include "core/kernel/src/base/panic.h"

namespace zorvial::engine {

namespace {

class UnnestOperator final : public Operator {
 public:
  UnnestOperator(OperatorPtr input, uint32_t list_expression, uint16_t slot)
      : input_(std::move(input)), list_expression_(list_expression), slot_(slot) {}

  QResult<std::optional<GqlRow>> next(ExecCtx& ctx) override {
    ZV_TRY(carry_held(ctx, held_));
    while (true) {
      if (list_) {
        const std::span<const GqlValue> items = list_->items();
        if (position_ < items.size()) {
          ZV_TRY(charge_binding_row(ctx));
          // The last element takes the row itself.
          const bool last = position_ + 1 == items.size();
          GqlRow row = last ? std::move(current_) : current_;
          row[slot_] = items[position_++];
          return std::optional<GqlRow>(std::move(row));
        }
        list_.reset();
        current_.clear();
        release_memory(ctx, held_, BudgetResource::ListBytes, held_.list_bytes);
      }
      std::optional<GqlRow> row = ZV_TRY(input_->next(ctx));
      if (!row) return std::optional<GqlRow>();
      ZV_ASSERT(slot_ < row->size(), "an Unnest slot ", slot_, " lies in its row of ", row->size());
      EvalEnv env = ctx.env();
      GqlValue value = ZV_TRY(ctx.host.eval(list_expression_, *row, env));
      if (value.is_null()) continue;
      if (value.kind() != GqlValue::Kind::List) return refuse("FOR takes a list");
      if (value.as_list().items().empty()) continue;
      ZV_TRY(hold_memory(ctx, held_, BudgetResource::ListBytes, value_total_bytes(value)));
      list_ = value.as_list();
      position_ = 0;
      current_ = std::move(*row);
    }
  }

 private:
  OperatorPtr input_;
  const uint32_t list_expression_;
  const uint16_t slot_;
  GqlRow current_;
  std::optional<ListRef> list_;  // the list in progress
  size_t position_ = 0;          // its next element
  HeldMemory held_;
};

}  // namespace

OperatorPtr make_unnest(OperatorPtr input, uint32_t list_expression, uint16_t slot) {
  return std::make_unique<UnnestOperator>(std::move(input), list_expression, slot);
}

}  // namespace zorvial::engine
