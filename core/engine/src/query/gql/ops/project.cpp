/*
 * Pulls one row at a time from an input operator and evaluates the plan's expressions against it,
 * either into a fresh row or back into the same row. Both operators pass the input's end and its
 * errors straight on, and neither reads ahead.
 */
#include "core/engine/src/query/gql/ops/project.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace zorvial::engine {

namespace {

class ProjectOperator final : public Operator {
 public:
  ProjectOperator(OperatorPtr input, std::span<const uint32_t> columns, uint16_t width)
      : input_(std::move(input)), columns_(columns), width_(width) {}

  QResult<std::optional<GqlRow>> next(ExecCtx& ctx) override {
    std::optional<GqlRow> in = ZV_TRY(input_->next(ctx));
    if (!in) return std::nullopt;
    GqlRow out(width_);
    EvalEnv env = ctx.env();
    // Bounds both indexes: 3 columns with width 2 evaluate only columns 0 and 1, while 2 columns
    // with width 4 leave slots 2 and 3 as constructed.
    size_t count = std::min<size_t>(columns_.size(), width_);
    for (size_t column = 0; column < count; ++column)
      out[column] = ZV_TRY(ctx.host.eval(columns_[column], *in, env));
    return out;
  }

 private:
  OperatorPtr input_;
  std::span<const uint32_t> columns_;
  uint16_t width_;
};

class LetOperator final : public Operator {
 public:
  LetOperator(OperatorPtr input, std::span<const LetAssignment> assignments)
      : input_(std::move(input)), assignments_(assignments) {}

  QResult<std::optional<GqlRow>> next(ExecCtx& ctx) override {
    std::optional<GqlRow> row = ZV_TRY(input_->next(ctx));
    if (!row) return std::nullopt;
    // The values wait here until every expression has seen the row as it arrived; the buffer
    // is reused from row to row.
    values_.clear();
    EvalEnv env = ctx.env();
    for (const LetAssignment& assignment : assignments_) {
      // Checked by hand rather than with ZV_TRY so that values already computed for this row are
      // released before the error leaves.
      QResult<GqlValue> value = ctx.host.eval(assignment.expression, *row, env);
      if (!value) {
        values_.clear();
        return std::unexpected(std::move(value).error());
      }
      values_.push_back(std::move(*value));
    }
    // values_[index] belongs to assignments_[index]. With slots 0 and 1 holding 5 and 7, assigning
    // each from the other gives 7 and 5.
    for (size_t index = 0; index < assignments_.size(); ++index)
      (*row)[assignments_[index].slot] = std::move(values_[index]);
    values_.clear();
    return row;
  }

 private:
  OperatorPtr input_;
  std::span<const LetAssignment> assignments_;
  std::vector<GqlValue> values_;
};

}  // namespace

OperatorPtr make_project(OperatorPtr input, std::span<const uint32_t> columns, uint16_t width) {
  return std::make_unique<ProjectOperator>(std::move(input), columns, width);
}

OperatorPtr make_let(OperatorPtr input, std::span<const LetAssignment> assignments) {
  return std::make_unique<LetOperator>(std::move(input), assignments);
}

}  // namespace zorvial::engine
