/*
 * Gathers a level by cheap appends and puts off sorting until the entries outgrow the limit or a
 * caller compacts them. The compacted_ flag ties the two methods together, since visit may use
 * binary search only while it is set.
 */
#include "core/engine/src/query/graph/node_bfs.h"

#include <algorithm>
#include <limits>

namespace zorvial::engine {

namespace {

Error visited_limit_exceeded() { return Error::invalid_input("BFS visited limit exceeded"); }

bool by_node(const NodeBfs::Entry& entry, EntityId node) { return entry.node < node; }

}  // namespace

Result<void> NodeBfs::visit(EntityId node, BfsArrivalRef arrival) {
  const uint32_t order = next_order_;
  if (next_order_ != std::numeric_limits<uint32_t>::max()) ++next_order_;
  // With limit 2 and nodes 3 and 7 held, another 7 is dropped and a 5 is refused, both without
  // touching the entries.
  if (compacted_ && entries_.size() == limit_) {
    auto at = std::lower_bound(entries_.begin(), entries_.end(), node, by_node);
    if (at != entries_.end() && at->node == node) return {};
    return std::unexpected(visited_limit_exceeded());
  }
  entries_.push_back(Entry{node, std::move(arrival), order});
  compacted_ = false;
  // Repeats may make up the excess, so the limit is judged again after they are removed.
  if (entries_.size() > limit_) {
    compact();
    if (entries_.size() > limit_) return std::unexpected(visited_limit_exceeded());
  }
  return {};
}

void NodeBfs::compact() {
  if (compacted_) return;
  // Orders tie once the counter saturates; a stable sort then still leaves the earlier arrival
  // first, which is the one unique keeps.
  std::stable_sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) {
    if (a.node != b.node) return a.node < b.node;
    return a.order < b.order;
  });
  auto last = std::unique(entries_.begin(), entries_.end(),
                          [](const Entry& a, const Entry& b) { return a.node == b.node; });
  entries_.erase(last, entries_.end());
  compacted_ = true;
}

}  // namespace zorvial::engine
