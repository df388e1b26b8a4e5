/*
 * Counts the remaining offset and limit down in place, so progress carries over between calls.
 * Once either the limit or the input is used up, the input is destroyed and later calls answer the
 * end.
 */
#include "core/engine/src/query/gql/ops/page.h"

#include <memory>

#include "core/engine/src/query/gql/ops/subtree_holdings.h"

namespace zorvial::engine {

namespace {

class PageOperator final : public Operator {
 public:
  PageOperator(OperatorPtr input, uint64_t offset, std::optional<uint64_t> limit)
      : input_(std::move(input)), offset_(offset), limit_(limit) {}

  QResult<std::optional<GqlRow>> next(ExecCtx& ctx) override {
    // Tested before the offset loop, so LIMIT 0 skips no rows either. With offset 1 and limit 2,
    // the first call pulls two rows, the second one, and the third ends here.
    if (limit_ && *limit_ == 0) {
      drop_input(ctx);
      return std::nullopt;
    }
    if (!input_) return std::nullopt;
    while (offset_ > 0) {
      std::optional<GqlRow> skipped = ZV_TRY(held_.pull(*input_, ctx));
      if (!skipped) {
        drop_input(ctx);
        return std::nullopt;
      }
      // Counted only after a successful pull, so an error does not use up a skip.
      --offset_;
    }
    std::optional<GqlRow> row = ZV_TRY(held_.pull(*input_, ctx));
    if (!row) {
      drop_input(ctx);
      return std::nullopt;
    }
    if (limit_) --*limit_;
    return row;
  }

 private:
  void drop_input(ExecCtx& ctx) {
    if (!input_) return;
    input_.reset();
    held_.release(ctx);
  }

  OperatorPtr input_;
  uint64_t offset_;
  std::optional<uint64_t> limit_;
  SubtreeHoldings held_;
};

}  // namespace

OperatorPtr make_page(OperatorPtr input, uint64_t offset, std::optional<uint64_t> limit) {
  return std::make_unique<PageOperator>(std::move(input), offset, limit);
}

}  // namespace zorvial::engine
