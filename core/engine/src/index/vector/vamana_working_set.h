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
#include <deque>
#include <utility>
#include <vector>

#include "core/engine/src/base/error.h"
#include "core/engine/src/base/ids.h"
#include "core/engine/src/catalog/collections/database.h"
#include "core/engine/src/index/vector/vamana_records.h"

namespace zorvial::engine {

class VamanaWorkingSet {
 public:
  VamanaWorkingSet(Database& db, IndexId index, uint64_t dimension);
  ~VamanaWorkingSet();
  VamanaWorkingSet(const VamanaWorkingSet&) = delete;
  VamanaWorkingSet& operator=(const VamanaWorkingSet&) = delete;

  // Whether the node exists, loading it on first use. Errors: load_vamana_node's.
  [[nodiscard]] Result<bool> fetch(uint64_t node);
  // Errors: write_vamana_adjacency's; the first failure stops the flush.
  [[nodiscard]] Result<void> flush();

  bool holds(uint64_t node) const { return find(node) != nullptr; }
  // REQUIRES: the set holds `node`; a miss panics with `invariant`. The node stays where it is
  // until the set ends, whatever is held after it.
  VamanaNode& held(uint64_t node, const char* invariant);
  // Holds `value` as `node`, replacing what was held.
  void hold(uint64_t node, VamanaNode value);
  void mark_dirty(uint64_t node) { storage_.dirty.push_back(node); }

  // The held nodes and the dirty ids, and the slot table from node id to held node (linear
  // probing, id 0 free: no node has id 0). A thread's working sets hand their storage on, so
  // that the buffers of earlier operations serve later ones; nothing else passes between them.
  struct Storage {
    std::deque<VamanaNode> nodes;
    size_t used = 0;
    std::vector<std::pair<uint64_t, VamanaNode*>> table;
    size_t table_used = 0;
    std::vector<uint64_t> dirty;
  };

 private:
  VamanaNode* find(uint64_t node) const;
  // A fresh entry for `node` (REQUIRES: not held), its buffers possibly reused.
  VamanaNode& add(uint64_t node);

  Database& db_;
  IndexId index_;
  uint64_t dimension_;
  Storage storage_;
  bool from_stash_ = false;
};

}  // namespace zorvial::engine
