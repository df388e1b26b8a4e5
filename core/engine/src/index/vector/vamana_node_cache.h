// VamanaNodeCache: the decoded node records and adjacency lists of the handle's Vamana graphs,
// filled on reads, so that a search over a warm graph goes through the tree only for the nodes
// it has never met.
//
// (1) Fresh: `of` compares the store's change counts of the node and adjacency key families
//     (PageWalStore::main_changes of '}' and 7F) with those the cache last saw, and empties the
//     cache when they moved. A snapshot's store never changes, so its cache holds its
//     snapshot's records; the writer's cache follows its own transaction because every graph
//     write (write_vamana_node, write_vamana_adjacency, write_vamana_header, the removal of a
//     node's records) refreshes the entry it wrote and then accepts the one change it made. Any
//     other change of those keys (a raw put, an index drop, a rollback) empties it.
// (2) A hit answers exactly what load_vamana_node would: the node record and both lists, each
//     checked as that checks them when they were read or written (a written value that would
//     fail the check is dropped instead, so that the next read meets it in the tree); a node
//     without a node record is never held.
// (3) Bounded: the entries' bytes (records, edges and a fixed charge per entry) stay within
//     bound() = 2 x budget_bytes of the store (a 128-lane node with some 50 edges takes
//     about 1.2 KB, so the default 64 MiB holds a graph of some 110,000 nodes); the entries take
//     memory only as they are filled, and a CLOCK hand evicts the entries not met since it last
//     passed them.
// (4) The node a lookup answers stays valid until the next lookup that reads the tree (`find`
//     on a node not held), or the next write or refresh of the cache; `find_held` changes no
//     entry, so a run of it keeps every answer valid.
// (5) Records lie in the cache's record arena (VamanaRecordArena), packed in large blocks; in
//     the 8 bytes before each record the cache keeps its lane root, sqrt of the sum of the
//     squares of its dequantized lanes (code x scale) from +0.0 in lane order, so that a Cosine
//     score needs the query's dot product alone. The root follows every write of the record.
// (6) Edge lists lie in a second arena (VamanaEdgeAllocator), and the slot table's arrays in
//     mappings of their own: on huge pages where the system grants them, so that the random
//     reads of a search seldom miss the TLB. Beside the bound, each arena keeps at most one
//     partly carved block per stride: the edge arena's blocks are a quarter of the record
//     arena's, so that its dozen strides stay within 3/16 of the bound.
// One per handle (Database::vamana_cache), used by the handle's one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <span>
#include <type_traits>
#include <vector>

#include "core/engine/src/base/error.h"
#include "core/engine/src/base/ids.h"
#include "core/engine/src/catalog/collections/database.h"
#include "core/engine/src/catalog/collections/index_read_cache.h"
#include "core/engine/src/index/vector/vamana_record_arena.h"
#include "core/engine/src/index/vector/vamana_records.h"
#include "core/engine/src/index/vector/vamana_sidecar_cache.h"
#include "core/kernel/src/pool/mapped_allocator.h"

namespace zorvial::engine {

// VamanaSlotTable: the node cache's map from (index, node) to the slot holding that node, as one
// flat array probed linearly, so that a lookup touches one or two cache lines where a node-based
// hash map follows a pointer per bucket.
//
// (1) A probe holds its key, slot + 1 and where the slot's record bytes and edges lie; 0 marks
//     a free probe. A hit thus reaches the record and edges without reading the slot itself.
// (2) Every key lies at or after its home probe with no free probe in between (linear probing);
//     erase shifts later keys back to keep that true, so no tombstones build up.
// (3) The table keeps at most half of its probes in use, growing by doubling.
// (4) Node ids are row sequences, most often dense and small: the ids of one index (the first
//     inserted) below dense_.size() sit in a flat array indexed by id instead, so that a lookup
//     reads one entry with no hashing or chain. The array grows by doubling to take an id only
//     while it stays within kDenseRoom entries per key held (or kInitialDense), moving the keys it
//     now covers out of the probes; every other key is in the probes.
// Used by one thread at a time, as the cache is.
class VamanaSlotTable {
 public:
  static constexpr uint32_t kAbsent = UINT32_MAX;

  // A held key's slot, record bytes and edges.
  struct Hit {
    uint32_t slot = kAbsent;
    const uint8_t* record = nullptr;
    uint32_t record_size = 0;
    const VamanaEdge* edges = nullptr;
    uint32_t edge_count = 0;
  };

  VamanaSlotTable() : probes_(kInitialProbes) {}

  // The slot of (index, node), or kAbsent.
  uint32_t find(uint64_t index, uint64_t node) const { return lookup(index, node).slot; }
  // The slot and record of (index, node); slot kAbsent when absent.
  Hit lookup(uint64_t index, uint64_t node) const {
    if (index == dense_index_ && node < dense_.size()) {
      const Place& place = dense_[size_t(node)];
      if (place.slot_plus_one == 0) return Hit{};
      return Hit{place.slot_plus_one - 1, place.record, place.record_size, place.edges,
                 place.edge_count};
    }
    const size_t mask = probes_.size() - 1;
    for (size_t at = home(index, node, mask);; at = (at + 1) & mask) {
      const Probe& probe = probes_[at];
      if (probe.slot_plus_one == 0) return Hit{};
      if (probe.node == node && probe.index == index)
        return Hit{probe.slot_plus_one - 1, probe.record, probe.record_size, probe.edges,
                   probe.edge_count};
    }
  }
  // Starts loading the probe where a lookup of (index, node) begins.
  void prefetch(uint64_t index, uint64_t node) const {
    if (index == dense_index_ && node < dense_.size())
      __builtin_prefetch(&dense_[size_t(node)]);
    else
      __builtin_prefetch(&probes_[home(index, node, probes_.size() - 1)]);
  }
  // REQUIRES: (index, node) is absent, slot < kAbsent, and `record` and `edges` stay where they
  // are while the key is held (or until `update_edges`).
  void insert(uint64_t index, uint64_t node, uint32_t slot, std::span<const uint8_t> record = {},
              std::span<const VamanaEdge> edges = {});
  // Where the edges of a held (index, node) now lie; nothing when absent.
  void update_edges(uint64_t index, uint64_t node, std::span<const VamanaEdge> edges);
  // Removes (index, node) when present.
  void erase(uint64_t index, uint64_t node);
  void clear();
  size_t size() const { return size_; }

 private:
  static constexpr size_t kInitialProbes = 1024;
  static constexpr size_t kInitialDense = 1024;
  static constexpr size_t kDenseRoom = 4;
  static constexpr uint64_t kNoDenseIndex = UINT64_MAX;
  // A dense entry: where a key's slot, record and edges lie; slot_plus_one 0 when absent. One
  // cache line holds it whole.
  struct alignas(32) Place {
    const uint8_t* record = nullptr;
    const VamanaEdge* edges = nullptr;
    uint32_t slot_plus_one = 0;
    uint32_t record_size = 0;
    uint32_t edge_count = 0;
  };
  struct Probe {
    uint64_t index = 0;
    uint64_t node = 0;
    const uint8_t* record = nullptr;
    const VamanaEdge* edges = nullptr;
    uint32_t slot_plus_one = 0;
    uint32_t record_size = 0;
    uint32_t edge_count = 0;
  };
  static size_t home(uint64_t index, uint64_t node, size_t mask) {
    return size_t(((node ^ (index * 0xC2B2AE3D27D4EB4Fu)) * 0x9E3779B97F4A7C15u) >> 32) & mask;
  }
  // Places the probes' keys again in `probe_count` probes, all but those dense_ now covers.
  void rehash(size_t probe_count);
  // Whether (index, node) belongs in dense_ once it is held, growing dense_ when it may (4).
  bool take_dense(uint64_t index, uint64_t node);
  void insert_probe(const Probe& probe);
  void erase_probe(uint64_t index, uint64_t node);

  kernel::MappedVector<Probe> probes_;
  size_t size_ = 0;
  size_t probes_used_ = 0;
  uint64_t dense_index_ = kNoDenseIndex;
  kernel::MappedVector<Place> dense_;
};

// Where the cache's edge lists lie: an arena of the cache's (VamanaRecordArena: large blocks,
// huge pages where the system grants them), so that a search that follows a thousand scattered
// lists meets a few pages. A list of n edges gets room for n rounded up to whole kClass edges:
// lists of similar lengths share a stride, and a room given back serves the next.
struct VamanaEdgeAllocator {
  using value_type = VamanaEdge;
  using propagate_on_container_copy_assignment = std::true_type;
  using propagate_on_container_move_assignment = std::true_type;
  using propagate_on_container_swap = std::true_type;
  static constexpr size_t kClass = 8;
  // Edge lists only: the vector rebinds to its own element type.
  template <class U>
  struct rebind {
    static_assert(std::is_same_v<U, VamanaEdge>);
    using other = VamanaEdgeAllocator;
  };

  VamanaRecordArena* arena = nullptr;  // null only in a list that never holds an edge

  // The bytes of the room of a list with room for n edges.
  static size_t room_of(size_t n) {
    return (n + kClass - 1) / kClass * kClass * sizeof(VamanaEdge);
  }
  VamanaEdge* allocate(size_t n) {
    const size_t room = room_of(n);
    uint8_t* at = arena && VamanaRecordArena::stride_of(room) <= arena->block_bytes()
                      ? arena->take(room)
                      : nullptr;
    if (!at) throw std::bad_alloc();
    return reinterpret_cast<VamanaEdge*>(at);
  }
  void deallocate(VamanaEdge* edges, size_t n) noexcept {
    arena->give_back(reinterpret_cast<uint8_t*>(edges), room_of(n));
  }
  bool operator==(const VamanaEdgeAllocator&) const = default;
};
using VamanaEdgeList = std::vector<VamanaEdge, VamanaEdgeAllocator>;

// A node as load_vamana_node answers it: the record and the edges, `pruned` first. The record
// lies in the cache (5); its lane root is lane_root(record.data()).
struct CachedVamanaNode {
  std::span<const uint8_t> record;
  VamanaEdgeList edges;
  size_t pruned_count = 0;

  std::span<const VamanaEdge> pruned() const { return {edges.data(), pruned_count}; }
  std::span<const VamanaEdge> pending() const {
    return {edges.data() + pruned_count, edges.size() - pruned_count};
  }
};

class VamanaNodeCache final : public IndexReadCache {
 public:
  // The entries may take kBudgetMultiple x the store's budget_bytes.
  static constexpr uint64_t kBudgetMultiple = 2;
  // What one entry costs beside its record and edges: the slot and its place in the table.
  static constexpr uint64_t kEntryCharge = 128;
  // After a write, an entry's edge list has room for at most 2 x kEdgeSlack edges beyond its
  // length.
  static constexpr size_t kEdgeSlack = 8;
  static_assert(VamanaEdgeAllocator::kClass <= kEdgeSlack,
                "a list grown to the end of its class takes at most kEdgeSlack edges more");

  explicit VamanaNodeCache(uint64_t bound)
      : bound_(bound),
        edges_arena_(bound / 4),
        arena_(bound),
        oversize_{.record = {}, .edges = edge_list(), .pruned_count = 0} {}
  VamanaNodeCache(const VamanaNodeCache&) = delete;
  VamanaNodeCache& operator=(const VamanaNodeCache&) = delete;

  // The lane root kept before a record that this cache answered (5).
  static double lane_root(const uint8_t* record) { return VamanaRecordArena::companion(record); }

  // The handle's cache, made on first use and emptied when stale (1).
  static VamanaNodeCache& of(Database& db);

  // Node `node` of `index` from the cache, or loaded with load_vamana_node and kept; null when
  // it has no node record. Errors: load_vamana_node's (Failed on a poisoned handle, Kernel
  // StorePoisoned on a poisoned store, also on a hit). REQUIRES: a fresh cache (`of`).
  [[nodiscard]] Result<const CachedVamanaNode*> find(Database& db, IndexId index,
                                                     uint64_t dimension, uint64_t node);
  // Starts loading what a lookup of `node` reads first, so that lookups of many nodes overlap
  // their memory reads. Changes nothing.
  void prefetch(IndexId index, uint64_t node) const { where_.prefetch(index.value, node); }
  // What `find` answers when `node` is held (the same checks and errors first, and the entry
  // marked as met); null when `find` would read the tree. Changes no other entry, so the nodes
  // earlier lookups answered stay valid (4).
  [[nodiscard]] Result<const CachedVamanaNode*> find_held(Database& db, IndexId index,
                                                          uint64_t dimension, uint64_t node);
  // find_held's answer reduced to the record bytes (dimension + 14 of them), reached through
  // the slot table alone; valid as find_held's answer is. Defined here, as a search calls it
  // once per node it scores.
  [[nodiscard]] Result<const uint8_t*> held_record(Database& db, IndexId index, uint64_t dimension,
                                                   uint64_t node) {
    if (db.poisoned()) [[unlikely]]
      return std::unexpected(Error::failed());
    if (db.store().poisoned()) [[unlikely]]
      return std::unexpected(Error(KernelError::store_poisoned()));
    const VamanaSlotTable::Hit hit = where_.lookup(index.value, node);
    if (hit.slot == VamanaSlotTable::kAbsent || hit.record_size != dimension + 14) return nullptr;
    referenced_[hit.slot] = 1;
    return hit.record;
  }
  // The same for the edges, `pruned` then `pending`: none when find_held would answer null.
  [[nodiscard]] Result<std::optional<std::span<const VamanaEdge>>> held_edges(Database& db,
                                                                              IndexId index,
                                                                              uint64_t dimension,
                                                                              uint64_t node);
  // Starts loading the edges of `node` when it is held. Changes nothing.
  void prefetch_edges(IndexId index, uint64_t node) const;
  // Where the edges of `node` lie when it is held (empty when not), with no check: for
  // prefetching what a later lookup will read, never for an answer. Changes nothing.
  std::span<const VamanaEdge> peek_edges(IndexId index, uint64_t node) const {
    const VamanaSlotTable::Hit hit = where_.lookup(index.value, node);
    return {hit.edges, hit.edge_count};
  }
  // Starts loading the record of each held id of `edges` that `wanted` accepts; for ids whose
  // probes were loaded earlier (prefetch_probes), so that the lookup itself seldom waits.
  // Changes nothing.
  template <class Wanted>
  void prefetch_records(IndexId index, std::span<const VamanaEdge> edges, Wanted wanted) const {
    for (const VamanaEdge& edge : edges) {
      if (!wanted(edge.node)) continue;
      const VamanaSlotTable::Hit hit = where_.lookup(index.value, edge.node);
      for (uint32_t at = 0; at < hit.record_size; at += 64) __builtin_prefetch(hit.record + at);
      if (hit.record_size != 0) __builtin_prefetch(hit.record + hit.record_size - 1);
    }
  }
  // Starts loading the probe of each id of `edges` that `wanted` accepts. Changes nothing.
  template <class Wanted>
  void prefetch_probes(IndexId index, std::span<const VamanaEdge> edges, Wanted wanted) const {
    for (const VamanaEdge& edge : edges)
      if (wanted(edge.node)) where_.prefetch(index.value, edge.node);
  }

  // After write_vamana_adjacency, write_vamana_node or the removal of both records succeeded:
  // the held entry follows the tree, and the cache accepts that one change (1).
  void adjacency_written(Database& db, IndexId index, uint64_t node, kernel::Bytes value);
  void record_written(Database& db, IndexId index, uint64_t node, kernel::Bytes record);
  void removed(Database& db, IndexId index, uint64_t node);
  // After write_vamana_header succeeded: the header is key 0 of the node records' family, so
  // its write moves the count the cache watches; the cache accepts it and holds no node 0.
  void header_written(Database& db, IndexId index);

  uint64_t bytes() const { return bytes_; }
  uint64_t bound() const { return bound_; }
  size_t size() const { return where_.size(); }
  // Empties the cache; the next `of` starts afresh. The sidecars are kept apart: they follow
  // their own key family (VamanaSidecarCache::of).
  void clear();

  // The stored vectors the exact rerank read, held with the same handle; reach them through
  // VamanaSidecarCache::of, which proves them fresh.
  VamanaSidecarCache& sidecars() { return sidecars_; }

 private:
  struct Key {
    uint64_t index = 0;
    uint64_t node = 0;
    bool operator==(const Key&) const = default;
  };
  struct Slot {
    Key key;
    CachedVamanaNode node;
    uint8_t* record = nullptr;  // node.record's bytes in the arena
    uint64_t cost = 0;
    bool used = false;
  };

  // Keeps the loaded node (evicting others to stay within the bound) and answers where it lies;
  // an entry above the whole bound, or one the arena finds no memory for, is answered from
  // `oversize_` and not kept.
  const CachedVamanaNode* keep(Key key, VamanaNode loaded);
  const CachedVamanaNode* keep_oversize(VamanaNode loaded);
  void evict(size_t slot);
  Slot* held(Key key);
  void accept_change(Database& db);
  bool stale(const Database& db) const;

  // An empty edge list whose room comes from edges_arena_.
  VamanaEdgeList edge_list() { return VamanaEdgeList(VamanaEdgeAllocator{&edges_arena_}); }

  uint64_t bound_;
  // Declared before every edge list, so that it outlives them.
  VamanaRecordArena edges_arena_;
  uint64_t bytes_ = 0;
  uint64_t seen_nodes_ = 0;
  uint64_t seen_edges_ = 0;
  VamanaSlotTable where_;
  std::vector<Slot> slots_;
  // The CLOCK marks, one per slot, apart from the slots so that a hit writes no slot.
  std::vector<uint8_t> referenced_;
  std::vector<uint32_t> free_;
  size_t hand_ = 0;
  VamanaRecordArena arena_;
  CachedVamanaNode oversize_;
  std::vector<VamanaEdge> decoded_edges_;  // adjacency_written's decoding room
  std::vector<uint8_t> oversize_record_;   // oversize_'s record, its lane root first
  VamanaSidecarCache sidecars_;
};

}  // namespace zorvial::engine
