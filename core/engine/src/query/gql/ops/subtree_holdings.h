// What an operator's subtree holds on the current page's budget, seen from above.
//
// The operators of a subtree record what they hold in their own HeldMemory and release it as
// they hand rows out or reach their end. A parent that drops a subtree before then (an apply
// closing its inner side, a Page at its limit) must give back what the dropped operators still
// held, since they no longer can. It pulls the subtree through pull(), which follows each of
// the four memory holdings (queue_entries, predecessor_arcs, sort_bytes, list_bytes) over the
// pull: a rise adds to the count, a fall lowers it, never below 0. The counts belong to one
// page: on a new page they restart at 0, and the subtree's operators carry what they hold into
// that page as they are pulled, which the counts then see.
#pragma once

#include <cstdint>
#include <optional>

#include "core/engine/src/base/error.h"
#include "core/engine/src/query/gql/ops/operator.h"

namespace zorvial::engine {

struct SubtreeHoldings {
  uint64_t queue_entries = 0;
  uint64_t predecessor_arcs = 0;
  uint64_t sort_bytes = 0;
  uint64_t list_bytes = 0;
  uint64_t generation = 0;  // the page the counts belong to

  // Zero counts belonging to `page`.
  void reset(uint64_t page);
  // One pull of `op`, following the holdings' changes; its result unchanged.
  [[nodiscard]] QResult<std::optional<GqlRow>> pull(Operator& op, ExecCtx& ctx);
  // Gives the counts back to the page's budget (only when they belong to the context's page),
  // then zeroes them.
  void release(ExecCtx& ctx);
};

}  // namespace zorvial::engine
