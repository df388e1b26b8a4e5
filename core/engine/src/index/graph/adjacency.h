// AdjacencyCursor: the one reader of an entity's edges in one direction and one graph context,
// optionally of one edge type; read_primary_edge, the point read of one edge's properties; and
// merge_adjacency_runs, which folds a sorted run of entities into a sorted vector.
//
// Range: direction 0 walks the entity's primary records (0x71, properties in the value),
// direction 1 its reverse records (0x72, empty values). The prefix is
//   tag ord(collection) ord(sequence) ord(context) [ord(edge type)]
// at most 33 bytes, kept in a fixed buffer so that opening a cursor allocates nothing for it.
// The walk is in key order under the prefix: edge type (untyped cursors), then far entity
// (collection, sequence), then edge id with the record without an id first.
//
// States: open (neither positioned nor exhausted) -> positioned (an entry was returned; the
// next call steps past it first) -> exhausted (the range ended; every later call answers none).
// Records handed out by next() are views into the kernel cursor, valid until the next call on
// the cursor; current() decodes one without touching properties.
//
// Resuming: the cursor remembers the key of the last record it returned (at most 56 bytes, the
// longest edge key). release() drops the kernel cursor and its pinned leaf while keeping that
// position; seek() builds a fresh cursor that resumes strictly after it, or at the prefix when
// nothing was returned yet. So a walk can give up its leaf between calls and go on without
// repeating or skipping an edge.
//
// Thread-safety: one thread and one store view; a cursor must be released or dropped before
// the handle writes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/engine/src/base/error.h"
#include "core/engine/src/base/ids.h"
#include "core/engine/src/catalog/collections/database.h"
#include "core/engine/src/catalog/collections/tx_cursor.h"
#include "core/engine/src/catalog/graph/graph_records.h"
#include "core/kernel/src/base/bytes.h"

namespace zorvial::engine {

inline constexpr uint8_t kOutgoing = 0;
inline constexpr uint8_t kIncoming = 1;
inline constexpr size_t kAdjacencyPrefixCapacity = 37;
inline constexpr size_t kMaxEdgeKeyBytes = 56;

// A record under the cursor's prefix, borrowed from the cursor until its next call.
struct AdjacencyRecord {
  kernel::Bytes key;
  kernel::Bytes value;
};

// The decoded edge of one record.
struct EdgeView {
  EdgeKey edge;
  EntityId far;  // the destination for direction 0, the source for direction 1
  // Direction 0: the primary record's value as stored, not decoded; direction 1: none.
  std::optional<kernel::Bytes> properties;
  uint64_t edge_id = 0;  // 0: the record has no id segment
};

class AdjacencyCursor {
 public:
  // A cursor on `entity`'s edges. The caller vouches for the context and the edge type;
  // `snapshot` is the graph header every record is checked against. Errors: InvalidInput "an
  // adjacency cursor walks one direction" (a direction other than 0 or 1); Failed (poisoned
  // handle); Kernel / Unsupported from the seek.
  [[nodiscard]] static Result<AdjacencyCursor> open(Database& db, const GraphHeader& snapshot,
                                                    EntityId entity, uint8_t direction,
                                                    GraphContextId context,
                                                    std::optional<EdgeTypeId> edge_type);
  // open() with the graph header read here and the numbers checked against it. Errors:
  // read_graph_header's; InvalidInput "unknown graph context identity" (a context not below the
  // context allocator), "unknown edge type identity" (an edge type of 0 or not below the
  // edge-type allocator); open's.
  [[nodiscard]] static Result<AdjacencyCursor> open_typed(Database& db, EntityId entity,
                                                          uint8_t direction, GraphContextId context,
                                                          std::optional<EdgeTypeId> edge_type);
  // open_typed with the numbers checked against `header`, a graph header the caller read from
  // the same store view (so a walk over many entities reads it once).
  [[nodiscard]] static Result<AdjacencyCursor> open_typed(Database& db, const GraphHeader& header,
                                                          EntityId entity, uint8_t direction,
                                                          GraphContextId context,
                                                          std::optional<EdgeTypeId> edge_type);

  // The next record of the range, or none once it has ended. Errors: Kernel / Unsupported from
  // the tree walk; Corrupt "graph edge key fields" for a key under the prefix that is longer
  // than any edge key.
  [[nodiscard]] Result<std::optional<AdjacencyRecord>> next();

  // The edge of `record`, the one the last next() returned. Errors (Corrupt): "nonempty reverse
  // edge marker"; the integer reader's texts and "graph entity identity" for the edge type and
  // far entity; "graph edge key fields" for a bad id segment; "stored edge has unknown
  // type/context identity" for a type of 0 or one not below the snapshot's edge-type allocator,
  // or a context not below its context allocator.
  [[nodiscard]] Result<EdgeView> current(const AdjacencyRecord& record) const;

  // A fresh cursor over the same range resuming strictly after the last record returned (at the
  // prefix when none was). Errors: Failed (poisoned handle); Kernel / Unsupported from the seek.
  [[nodiscard]] Result<AdjacencyCursor> seek(Database& db) const;

  // Drops the kernel cursor and its pinned leaf; seek() can resume the walk.
  void release() { kernel_.reset(); }

  uint8_t direction() const { return direction_; }
  EntityId entity() const { return entity_; }
  GraphContextId context() const { return context_; }
  std::optional<EdgeTypeId> edge_type() const { return edge_type_; }
  kernel::Bytes prefix() const { return kernel::Bytes(prefix_.data(), prefix_length_); }
  bool positioned() const { return positioned_; }
  bool exhausted() const { return exhausted_; }
  // Whether the walk ended at a key outside the prefix rather than at the end of the tree.
  bool stopped_at_foreign_key() const { return stopped_at_foreign_key_; }

 private:
  AdjacencyCursor() = default;
  [[nodiscard]] Result<void> start(Database& db, kernel::Bytes at);

  uint8_t direction_ = kOutgoing;
  EntityId entity_;
  GraphContextId context_;
  std::optional<EdgeTypeId> edge_type_;
  std::array<uint8_t, kAdjacencyPrefixCapacity> prefix_{};
  size_t prefix_length_ = 0;
  GraphHeader snapshot_;
  std::optional<TxCursor> kernel_;
  std::array<uint8_t, kMaxEdgeKeyBytes> last_key_{};
  size_t last_key_length_ = 0;  // 0: nothing returned yet
  bool positioned_ = false;
  bool exhausted_ = false;
  bool stopped_at_foreign_key_ = false;
};

// The value of the edge's primary record (its encoded properties), read by key from the main
// tree. Errors: Failed (poisoned handle); Kernel (StorePoisoned among them) or Unsupported from
// the read; Corrupt "an edge's primary posting is missing" when it is absent (a reverse record
// that led here promises it).
[[nodiscard]] Result<std::vector<uint8_t>> read_primary_edge(Database& db, const EdgeKey& edge,
                                                             uint64_t edge_id);

// A becomes the sorted merge of the sorted vector A and the sorted run B, ordered by
// collection, then sequence; an entity in both appears twice (B's first). A and `scratch` swap
// their storage, so `scratch` keeps A's old buffer for the next merge. An empty B changes
// nothing.
void merge_adjacency_runs(std::vector<EntityId>& a, std::span<const EntityId> b,
                          std::vector<EntityId>& scratch);

}  // namespace zorvial::engine
