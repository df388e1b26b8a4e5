/*
 * Settles one yes-or-no question per outer row, then filters on the answer or records it in the
 * row. The open, the single pull and the close all fall within one call, so a returned row leaves
 * no inner tree open behind it.
 */
#include "core/engine/src/query/gql/ops/exists_apply.h"

#include <memory>

namespace zorvial::engine {

namespace {

class ExistsApplyOperator final : public Operator {
 public:
  ExistsApplyOperator(OperatorPtr outer, ApplyInnerSide inner, ExistsMode mode)
      : outer_(std::move(outer)), inner_(std::move(inner)), mode_(mode) {}

  QResult<std::optional<GqlRow>> next(ExecCtx& ctx) override {
    while (true) {
      std::optional<GqlRow> row = ZV_TRY(outer_->next(ctx));
      if (!row) return std::nullopt;
      ZV_TRY(inner_.open(ctx, *row));
      std::optional<GqlRow> first = ZV_TRY(inner_.pull(ctx));
      bool answer = first.has_value();
      first.reset();
      inner_.close(ctx);
      if (mode_.kind == ExistsMode::Kind::ExistsSlot) {
        (*row)[mode_.slot] = GqlValue::boolean(answer);
        return row;
      }
      // With keep_when false, a row whose inner side gave nothing is returned, while one with a
      // match is dropped and the loop goes on.
      if (answer == mode_.keep_when) return row;
    }
  }

 private:
  OperatorPtr outer_;
  ApplyInnerSide inner_;
  ExistsMode mode_;
};

}  // namespace

OperatorPtr make_exists_apply(OperatorPtr outer, ApplyInnerSide inner, ExistsMode mode) {
  return std::make_unique<ExistsApplyOperator>(std::move(outer), std::move(inner), mode);
}

}  // namespace zorvial::engine
