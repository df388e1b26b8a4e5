#include "core/engine/src/index/vector/vamana_working_set.h"

#include "core/engine/src/index/vector/vamana_node_cache.h"
#include "core/kernel/src/base/panic.h"

namespace zorvial::engine {

Result<bool> VamanaWorkingSet::fetch(uint64_t node) {
  if (holds(node)) return true;
  const CachedVamanaNode* loaded =
      ZV_TRY(VamanaNodeCache::of(db_).find(db_, index_, dimension_, node));
  if (!loaded) return false;
  std::span<const VamanaEdge> pruned = loaded->pruned(), pending = loaded->pending();
  nodes_.emplace(
      node,
      VamanaNode{loaded->record, {pruned.begin(), pruned.end()}, {pending.begin(), pending.end()}});
  return true;
}

Result<void> VamanaWorkingSet::flush() {
  for (uint64_t node : dirty_) {
    auto found = nodes_.find(node);
    if (found == nodes_.end()) continue;
    ZV_TRY(write_vamana_adjacency(db_, index_, node, found->second.pruned, found->second.pending));
  }
  return {};
}

VamanaNode& VamanaWorkingSet::held(uint64_t node, const char* invariant) {
  auto found = nodes_.find(node);
  if (found == nodes_.end()) kernel::panic(invariant);
  return found->second;
}

}  // namespace zorvial::engine
