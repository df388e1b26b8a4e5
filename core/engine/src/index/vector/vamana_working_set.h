// VamanaWorkingSet: the nodes one insert or remove of a Vamana graph has loaded or changed,
// and the ids whose adjacency records it must rewrite at its end.
//
// (1) Within one operation every node is read from the store at most once: fetch answers a
//     held node from the set, and every later step sees the changes made to it there.
// (2) A node without a node record is not held; a later fetch reads the store again.
// (3) flush writes the adjacency record of every dirty node that the set holds, once each,
//     in ascending id order, and changes neither the set nor the dirty ids.
// One per operation, discarded when it ends; nothing is shared between operations.
#pragma once

#include <cstdint>
#include <map>
#include <set>

#include "core/engine/src/base/error.h"
#include "core/engine/src/base/ids.h"
#include "core/engine/src/catalog/collections/database.h"
#include "core/engine/src/index/vector/vamana_records.h"

namespace zorvial::engine {

class VamanaWorkingSet {
 public:
  VamanaWorkingSet(Database& db, IndexId index, uint64_t dimension)
      : db_(db), index_(index), dimension_(dimension) {}

  // Whether the node exists, loading it on first use. Errors: load_vamana_node's.
  [[nodiscard]] Result<bool> fetch(uint64_t node);
  // Errors: write_vamana_adjacency's; the first failure stops the flush.
  [[nodiscard]] Result<void> flush();

  bool holds(uint64_t node) const { return nodes_.contains(node); }
  // REQUIRES: the set holds `node`; a miss panics with `invariant`.
  VamanaNode& held(uint64_t node, const char* invariant);
  // Holds `value` as `node`, replacing what was held.
  void hold(uint64_t node, VamanaNode value) { nodes_.insert_or_assign(node, std::move(value)); }
  void mark_dirty(uint64_t node) { dirty_.insert(node); }

 private:
  Database& db_;
  IndexId index_;
  uint64_t dimension_;
  std::map<uint64_t, VamanaNode> nodes_;
  std::set<uint64_t> dirty_;
};

}  // namespace zorvial::engine
