/*
 * Loads graph nodes into private copies, lets one operation edit them in place and writes the
 * adjacency of the marked ones back on flush. A hash table maps each id to a node in a deque,
 * whose elements do not move as it grows at the end, so the pointers in the table stay valid. A
 * change reaches the store only through mark_dirty and then flush; the destructor writes nothing.
 */
#include "core/engine/src/index/vector/vamana_working_set.h"

#include <algorithm>

#include "core/engine/src/index/vector/vamana_node_cache.h"
#include "core/kernel/src/base/panic.h"

namespace zorvial::engine {

namespace {

constexpr size_t kFirstTableSize = 256;

// The storage the thread's last working set left, for the next one to take.
struct WorkingSetStash {
  VamanaWorkingSet::Storage storage;
  bool taken = false;
};
thread_local WorkingSetStash working_set_stash;

size_t table_home(uint64_t node, size_t mask) {
  return size_t((node * 0x9E3779B97F4A7C15u) >> 32) & mask;
}

}  // namespace

VamanaWorkingSet::VamanaWorkingSet(Database& db, IndexId index, uint64_t dimension)
    : db_(db), index_(index), dimension_(dimension) {
  // One live set per thread can own the stash; a second one alive at the same time starts with
  // storage of its own and frees it at the end.
  if (!working_set_stash.taken) {
    storage_ = std::move(working_set_stash.storage);
    working_set_stash.taken = true;
    from_stash_ = true;
  }
  if (storage_.table.empty()) storage_.table.resize(kFirstTableSize);
}

VamanaWorkingSet::~VamanaWorkingSet() {
  if (!from_stash_) return;
  // Entries are zeroed but the table keeps its size, and the nodes stay in the deque with used at
  // 0, so their buffers can be filled again.
  std::fill(storage_.table.begin(), storage_.table.end(), std::pair<uint64_t, VamanaNode*>{});
  storage_.table_used = 0;
  storage_.used = 0;
  storage_.dirty.clear();
  working_set_stash.storage = std::move(storage_);
  working_set_stash.taken = false;
}

VamanaNode* VamanaWorkingSet::find(uint64_t node) const {
  const size_t mask = storage_.table.size() - 1;
  for (size_t at = table_home(node, mask);; at = (at + 1) & mask) {
    const auto& [id, held] = storage_.table[at];
    if (id == node) return held;
    if (id == 0) return nullptr;
  }
}

VamanaNode& VamanaWorkingSet::add(uint64_t node) {
  ZV_ASSERT(node != 0, "a working set holds no node 0");
  // The table stays at most half full, so probing always ends at a free entry: at 256 entries the
  // 129th node doubles it to 512.
  if (2 * (storage_.table_used + 1) > storage_.table.size()) {
    std::vector<std::pair<uint64_t, VamanaNode*>> old(storage_.table.size() * 2);
    old.swap(storage_.table);
    const size_t mask = storage_.table.size() - 1;
    for (const auto& entry : old) {
      if (entry.first == 0) continue;
      size_t at = table_home(entry.first, mask);
      while (storage_.table[at].first != 0) at = (at + 1) & mask;
      storage_.table[at] = entry;
    }
  }
  if (storage_.used == storage_.nodes.size()) storage_.nodes.emplace_back();
  // The node may still carry an earlier operation's contents; fetch and hold overwrite it at once.
  VamanaNode& fresh = storage_.nodes[storage_.used++];
  const size_t mask = storage_.table.size() - 1;
  size_t at = table_home(node, mask);
  while (storage_.table[at].first != 0) at = (at + 1) & mask;
  storage_.table[at] = {node, &fresh};
  ++storage_.table_used;
  return fresh;
}

Result<bool> VamanaWorkingSet::fetch(uint64_t node) {
  if (holds(node)) return true;
  const CachedVamanaNode* loaded =
      ZV_TRY(VamanaNodeCache::of(db_).find(db_, index_, dimension_, node));
  if (!loaded) return false;
  std::span<const VamanaEdge> pruned = loaded->pruned(), pending = loaded->pending();
  VamanaNode& held = add(node);
  held.record.assign(loaded->record.begin(), loaded->record.end());
  held.pruned.assign(pruned.begin(), pruned.end());
  held.pending.assign(pending.begin(), pending.end());
  return true;
}

void VamanaWorkingSet::hold(uint64_t node, VamanaNode value) {
  VamanaNode* held = find(node);
  if (!held) held = &add(node);
  *held = std::move(value);
}

Result<void> VamanaWorkingSet::flush() {
  std::vector<uint64_t>& dirty = storage_.dirty;
  // A node may be marked more than once: 7, 3, 7 becomes 3, 7, and an id the set does not hold is
  // skipped below.
  std::sort(dirty.begin(), dirty.end());
  dirty.erase(std::unique(dirty.begin(), dirty.end()), dirty.end());
  for (uint64_t node : dirty) {
    const VamanaNode* held = find(node);
    if (!held) continue;
    ZV_TRY(write_vamana_adjacency(db_, index_, node, held->pruned, held->pending));
  }
  return {};
}

VamanaNode& VamanaWorkingSet::held(uint64_t node, const char* invariant) {
  VamanaNode* found = find(node);
  if (!found) kernel::panic(invariant);
  return *found;
}

}  // namespace zorvial::engine
