/*
 * A plan leaf that reads nothing from its context and keeps one flag as its only changing state.
 */
#include "core/engine/src/query/gql/ops/unit.h"

#include <memory>

namespace zorvial::engine {

namespace {

class UnitOperator final : public Operator {
 public:
  explicit UnitOperator(uint16_t width) : width_(width) {}

  QResult<std::optional<GqlRow>> next(ExecCtx&) override {
    if (done_) return std::nullopt;
    done_ = true;
    // A width of 0 yields an empty row, which still differs from the end.
    return GqlRow(width_);
  }

 private:
  uint16_t width_;
  bool done_ = false;
};

}  // namespace

OperatorPtr make_unit(uint16_t width) { return std::make_unique<UnitOperator>(width); }

}  // namespace zorvial::engine
