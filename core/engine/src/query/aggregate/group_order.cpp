/*
 * Sorts finished groups by one accumulator's number, with the group keys breaking ties.
 */
#include "core/engine/src/query/aggregate/group_order.h"

#include <algorithm>

#include "core/engine/src/index/vector/vector_metric.h"
#include "core/kernel/src/base/panic.h"

namespace zorvial::engine {

namespace {

std::optional<double> number_at(uint64_t position, const FinishedGroup& group) {
  ZV_ASSERT(position < group.values.size(), "the group order names a value of the group");
  return group.values[position].as_number();
}

bool key_less(const FinishedGroup& a, const FinishedGroup& b) {
  if (!a.key || !b.key) return false;
  return GroupKey::cmp(*a.key, *b.key) < 0;
}

}  // namespace

bool group_order_less(uint64_t position, bool descending, const FinishedGroup& a,
                      const FinishedGroup& b) {
  std::optional<double> x = number_at(position, a), y = number_at(position, b);
  if (x && y) {
    int64_t kx = total_order_key(*x), ky = total_order_key(*y);
    // Descending swaps the strict comparison instead of negating it; a negated one would call
    // equal values less both ways, which std::stable_sort does not allow.
    if (kx != ky) return descending ? kx > ky : kx < ky;
    return key_less(a, b);
  }
  // Exactly one side has a number here. With x none and y a number, descending answers true and
  // ascending false.
  if (x.has_value() != y.has_value()) return descending ? !x.has_value() : x.has_value();
  return key_less(a, b);
}

void order_groups(const GroupOrder& order, std::vector<FinishedGroup>& groups) {
  if (order.kind != GroupOrder::Kind::ByAccumulator || groups.size() < 2) return;
  // Stability matters where key_less answers false both ways, as for groups without a key: they
  // keep their incoming order.
  std::stable_sort(groups.begin(), groups.end(),
                   [&](const FinishedGroup& a, const FinishedGroup& b) {
                     return group_order_less(order.accumulator, order.descending, a, b);
                   });
}

}  // namespace zorvial::engine
