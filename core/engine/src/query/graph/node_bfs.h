// NodeBfs: the next level of a breadth-first search over the graph, filled one reached node at a
// time by the level's expansions, and BfsArrival, the edge through which a node was reached.
// The query layer's traversal filters and the GQL runtime's reachability operator share it.
//
// Terms. An entry is a reached node, its arrival (null unless the search records arrivals) and
// its arrival order, taken from a counter that starts at 0 and saturates at the u32 maximum.
// The level is compacted while its entries are ascending by (collection, sequence) without
// repeats; a new level is empty and compacted.
//
// Invariants:
// (1) After every successful visit the level holds at most `limit` entries.
// (2) Of the arrivals of one node within a level, the earliest is the one kept: compaction
//     sorts by (collection, sequence, arrival order) and keeps the first entry of each node.
// (3) A visit that fails leaves the level as it stood after its own compaction; the search
//     that gets the error abandons the level.
//
// Thread-safety: a level belongs to one search on one thread; arrivals are immutable and
// shared by atomic reference count.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "core/engine/src/base/error.h"
#include "core/engine/src/base/ids.h"
#include "core/engine/src/query/model/candidate.h"

namespace zorvial::engine {

// The edge through which a node was admitted: its decoded properties (a JSON object), its key
// and its id (0 when the edge has none).
struct BfsArrival {
  EdgeDocument properties;
  EdgeKey edge;
  uint64_t edge_id = 0;
};

using BfsArrivalRef = std::shared_ptr<const BfsArrival>;

class NodeBfs {
 public:
  struct Entry {
    EntityId node;
    BfsArrivalRef arrival;  // null: none recorded
    uint32_t order = 0;
  };

  // An empty, compacted level that admits at most `limit` distinct nodes.
  explicit NodeBfs(uint64_t limit) : limit_(limit) {}

  // Records one arrival of `node`. When the level is compacted and full, an arrival of a node
  // it holds is dropped; otherwise the entry is appended, and a level then holding more than
  // `limit` entries is compacted. Errors: InvalidInput "BFS visited limit exceeded" when the
  // level would hold more than `limit` distinct nodes.
  [[nodiscard]] Result<void> visit(EntityId node, BfsArrivalRef arrival);

  // Sorts and reduces the entries to the first arrival of each node unless they are compacted.
  void compact();

  bool compacted() const { return compacted_; }
  uint64_t limit() const { return limit_; }
  std::span<const Entry> entries() const { return entries_; }
  // The entries (in node order once compacted), leaving the level empty.
  std::vector<Entry> take_entries() { return std::move(entries_); }

 private:
  std::vector<Entry> entries_;
  uint64_t limit_;
  uint32_t next_order_ = 0;
  bool compacted_ = true;
};

}  // namespace zorvial::engine
