// This folder: the catalog, around the Database handle (this file).
//   catalog.h: the collection header and feature word; catalog_descriptor.h: collection
//     descriptors; layout_records.h: layouts; names.h: names and schemas; row_count.h: entity
//     sequences and live row counts; column_rules.h: column rules at write time;
//   index_record.h, index_registry.h, index_drop.h: index descriptors, index registration and
//     lookup, index drops;
//   catalog_load.h, index_verify.h: the catalog checks of every open; open.h: the store's
//     CatalogHooks (DatabaseAssembly, open_database, open_snapshot_reader); restore.h: the restore
//     after a rollback;
//   create.h, alter.h: collection creation, alter and rename; collection_lookup.h: lookups by id;
//   writer.h: the writer gates; flush.h: the commit flush; borrow_cell.h: the cells of the handle's
//     caches;
//   external_keys.h, row_read.h: external keys and row reads; db_row_handle.h: the row readers'
//     view of the handle; tx_cursor.h: cursors over the open transaction.
//
// Database: the typed-collection database built around a PageWalStore when the store's open or
// snapshot admission assembles it (DatabaseAssembly, catalog/collections/open.h).
//
// Assembly sets the store itself, a copy of the directory path, the collection header as
// loaded, the read-only flag (a snapshot) and the clock; everything else starts empty: the
// writer flags, the handle's caches, the transaction's counters and the dropping collection.
//
// Writer flags: read-only (fixed for the handle's life); poisoned (set by a catalog or row
// operation that failed after it began to change the store, and by a statement of the language
// layer that failed after changing the store since its last commit; cleared only by the catalog
// restore after a rollback); pending-writes (set by write entry points, cleared by the commit
// flush and the restore).
//
// Bulk scope depth: how many BEGIN BULK scopes of the language layer are open (u32). 0 at
// assembly and after every catalog restore, successful or not; the commit flush leaves it
// unchanged. Only the statement executor above moves it.
//
// Caches, each a single-owner BorrowCell: the descriptor slot (the last catalog descriptor read
// or written), the cached layout, the graph header, the index descriptor cache (at most 64
// entries, emptied by every writer check) and the write path index list with the index
// generation it was read at, and the Vamana node cache, which checks its own freshness against
// the store's change counts of its key families. The edge table map slot is the exception: readers
// of a service handle may share it across threads, so it is guarded by its own mutex
// (EdgeTableMapSlot).
//
// Ownership: the Database owns its store; dropping it drops the store first, then its own
// fields. Thread-safety: one thread at a time (the handle or snapshot mutex).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/engine/src/catalog/collections/borrow_cell.h"
#include "core/engine/src/catalog/collections/catalog.h"
#include "core/engine/src/catalog/collections/catalog_descriptor.h"
#include "core/engine/src/catalog/collections/index_read_cache.h"
#include "core/engine/src/catalog/collections/layout_records.h"
#include "core/engine/src/catalog/graph/graph_records.h"
#include "core/engine/src/schema/index_descriptor.h"
#include "core/engine/src/store/page_wal_store.h"

namespace zorvial::engine {

// The handle's wall clock; shared by reference count. Tests install their own.
class Clock {
 public:
  virtual ~Clock() = default;
  // Whole seconds since 1970-01-01 UTC; 0 before it.
  virtual int64_t now_unix_seconds() const = 0;
  // Microseconds since 1970-01-01 UTC; 0 before it.
  virtual int64_t now_unix_micros() const = 0;
};
std::shared_ptr<Clock> system_clock();

// A transaction's change of one counted collection's live rows, with the record as read.
struct RowCountDelta {
  uint64_t live_rows = 0;
  uint64_t revision = 0;
  int64_t delta = 0;
};

// One collection's entry in the transaction's sequence map: the first sequence the
// transaction took from it, the next sequence to persist, and the sequences taken and deleted
// again (at most kMaxDeletedSequences; see the row delete).
struct SequenceMapEntry {
  uint64_t first = 0;
  uint64_t next = 0;
  std::set<uint64_t> deleted;
};
inline constexpr size_t kMaxDeletedSequences = 131072;

// The row writer's entity sequence source: one collection's next sequence to hand out and the
// value its record holds in the open transaction, at least `next` once written (the record is
// written ahead, see row_count.h). It outlives the commit that writes it (no one else writes
// the record while this handle holds the writer), so a put reads no copy; the catalog restore
// after a rollback empties it, as does the drop of its collection.
struct CachedSequence {
  CollectionId collection;
  uint64_t next = 0;
  uint64_t stored = 0;
  // Whether the record must be written for the transaction to keep what it took.
  bool unwritten() const { return next > stored; }
  bool operator==(const CachedSequence&) const = default;
};

// Whether the handle's edge writes keep endpoint sets in a file without the endpoint feature:
// undecided at open and after a rollback, decided by the first edge write (see
// index/graph/endpoint_sets.h).
enum class EndpointDecision : uint8_t { Undecided, Maintained, NotMaintained };

// The index descriptors of one collection as the row writer caches them.
struct WritePathIndexes {
  CollectionId collection;
  uint64_t generation = 0;
  std::vector<IndexDescriptor> indexes;
};

// Each edge table a property graph has declared, by the edge type of its declaration.
using EdgeTableMap = std::map<EdgeTypeId, CollectionId>;

// The handle's last computed edge table map, or nothing. Every call copies under the slot's
// mutex and never holds it while reading the store, so concurrent readers only ever see a whole
// map or none. Emptied when the handle is assembled, by every declaration attempt and by the
// catalog restore after a rollback (a table declared in the abandoned transaction is no edge
// table any more).
class EdgeTableMapSlot {
 public:
  EdgeTableMapSlot() = default;
  EdgeTableMapSlot(EdgeTableMapSlot&& o) noexcept : map_(o.take()) {}
  EdgeTableMapSlot& operator=(EdgeTableMapSlot&& o) noexcept {
    if (this != &o) {
      std::optional<EdgeTableMap> moved = o.take();
      std::lock_guard lock(mutex_);
      map_ = std::move(moved);
    }
    return *this;
  }

  std::optional<EdgeTableMap> get() const {
    std::lock_guard lock(mutex_);
    return map_;
  }
  void set(EdgeTableMap map) {
    std::lock_guard lock(mutex_);
    map_ = std::move(map);
  }
  void clear() {
    std::lock_guard lock(mutex_);
    map_.reset();
  }

 private:
  std::optional<EdgeTableMap> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(map_, std::nullopt);
  }
  mutable std::mutex mutex_;
  std::optional<EdgeTableMap> map_;
};

class Database {
 public:
  Database(std::unique_ptr<PageWalStore> store, std::string path,
           std::optional<CollectionHeader> header, bool read_only, std::shared_ptr<Clock> clock);
  ~Database();
  Database(Database&&) noexcept;
  Database& operator=(Database&&) noexcept;

  // Adds a collection to the catalog inside the open write transaction
  // (catalog/collections/create.cpp): the layout, descriptor and entity sequence replicas, the name
  // record, the live row count record and the advanced header. Nothing is committed. Refusals
  // before the first write leave the transaction usable; a failure after it poisons the handle.
  [[nodiscard]] Result<CollectionId> create_collection(std::string_view schema,
                                                       std::string_view name,
                                                       std::vector<LayoutField> fields,
                                                       std::vector<DeclaredType> declared_types,
                                                       std::vector<ColumnRule> column_rules);

  // Replaces the collection's declared fields, declared types and column rules inside the open
  // write transaction (catalog/collections/alter.cpp): one new layout, the descriptor repointed at
  // it, the header's next layout id advanced; answers the new layout id. No row is rewritten.
  // Refusals before the first write leave the transaction usable; a failure after it poisons
  // the handle.
  [[nodiscard]] Result<uint32_t> alter_collection(CollectionId collection,
                                                  std::vector<LayoutField> fields,
                                                  std::vector<DeclaredType> declared_types,
                                                  std::vector<ColumnRule> column_rules);
  // Gives the collection a new name in its own schema (catalog/collections/alter.cpp): the
  // descriptor, the new name record, the old one removed. The current name writes nothing; a taken
  // name is AlreadyExists. The poison rule as for alter_collection.
  [[nodiscard]] Result<void> rename_collection(CollectionId collection, std::string_view name);

  PageWalStore& store() { return *store_; }
  const PageWalStore& store() const { return *store_; }
  const std::string& path() const { return path_; }
  // The header as loaded at open and as the catalog code has rewritten it since: its feature
  // word, index fields and policy are the handle's; its allocators are read from the store.
  const std::optional<CollectionHeader>& header() const { return header_; }
  void set_header(std::optional<CollectionHeader> header) { header_ = std::move(header); }
  // The feature word, or 0 for a first-form header.
  uint64_t feature_word() const {
    return header_ && header_->index ? header_->index->feature_word : 0;
  }
  bool read_only() const { return read_only_; }
  const std::shared_ptr<Clock>& clock() const { return clock_; }
  void set_clock(std::shared_ptr<Clock> clock) { clock_ = std::move(clock); }

  bool poisoned() const { return poisoned_; }
  void set_poisoned() { poisoned_ = true; }
  void clear_poisoned() { poisoned_ = false; }
  bool pending_writes() const { return pending_writes_; }
  void set_pending_writes(bool pending) { pending_writes_ = pending; }
  uint32_t bulk_depth() const { return bulk_depth_; }
  void set_bulk_depth(uint32_t depth) { bulk_depth_ = depth; }

  const std::optional<CollectionId>& dropping() const { return dropping_; }
  void set_dropping(std::optional<CollectionId> collection) { dropping_ = collection; }

  // Caches.
  BorrowCell<std::optional<CatalogDescriptor>>& descriptor_slot() { return descriptor_slot_; }
  LayoutCache& layout_cache() { return layout_cache_; }
  BorrowCell<std::optional<GraphHeader>>& graph_header_cache() { return graph_header_cache_; }
  BorrowCell<std::vector<std::pair<IndexId, IndexDescriptor>>>& index_cache() {
    return index_cache_;
  }
  BorrowCell<std::optional<WritePathIndexes>>& write_path_indexes() { return write_path_indexes_; }
  EdgeTableMapSlot& edge_table_map() { return edge_table_map_; }
  // Graph names already read by agreement, by their lookup key: the id each maps to. A name is
  // never removed from the dictionary, so only the catalog restore empties it.
  std::map<std::vector<uint8_t>, uint64_t>& graph_name_cache() { return graph_name_cache_; }
  uint64_t index_generation() const { return index_generation_; }
  void bump_index_generation() { ++index_generation_; }
  // The decoded graph records of the handle's Vamana indexes (index/vector/vamana_node_cache.h),
  // made on first use.
  std::unique_ptr<IndexReadCache>& vamana_cache() { return vamana_cache_; }
  // Copies of the key ranges the vector scans read whole (index/vector/scan_range_cache.h),
  // made on first use.
  std::unique_ptr<IndexReadCache>& scan_cache() { return scan_cache_; }

  // The open transaction's counters.
  std::optional<CachedSequence>& cached_sequence() { return cached_sequence_; }
  std::map<CollectionId, RowCountDelta>& row_count_deltas() { return row_count_deltas_; }
  std::optional<uint64_t>& cached_edge_id() { return cached_edge_id_; }
  bool edge_id_dirty() const { return edge_id_dirty_; }
  void set_edge_id_dirty(bool dirty) { edge_id_dirty_ = dirty; }
  std::set<std::vector<uint8_t>>& endpoint_keys() { return endpoint_keys_; }
  EndpointDecision endpoint_decision() const { return endpoint_decision_; }
  void set_endpoint_decision(EndpointDecision decision) { endpoint_decision_ = decision; }
  std::map<CollectionId, SequenceMapEntry>& sequence_map() { return sequence_map_; }

 private:
  std::unique_ptr<PageWalStore> store_;
  std::string path_;
  std::optional<CollectionHeader> header_;
  bool read_only_;
  std::shared_ptr<Clock> clock_;
  bool poisoned_ = false;
  bool pending_writes_ = false;
  uint32_t bulk_depth_ = 0;
  std::optional<CollectionId> dropping_;

  BorrowCell<std::optional<CatalogDescriptor>> descriptor_slot_;
  LayoutCache layout_cache_;
  BorrowCell<std::optional<GraphHeader>> graph_header_cache_;
  BorrowCell<std::vector<std::pair<IndexId, IndexDescriptor>>> index_cache_;
  BorrowCell<std::optional<WritePathIndexes>> write_path_indexes_;
  EdgeTableMapSlot edge_table_map_;
  std::map<std::vector<uint8_t>, uint64_t> graph_name_cache_;
  uint64_t index_generation_ = 0;
  std::unique_ptr<IndexReadCache> vamana_cache_;
  std::unique_ptr<IndexReadCache> scan_cache_;

  std::optional<CachedSequence> cached_sequence_;
  std::map<CollectionId, RowCountDelta> row_count_deltas_;
  std::optional<uint64_t> cached_edge_id_;
  bool edge_id_dirty_ = false;
  std::set<std::vector<uint8_t>> endpoint_keys_;
  EndpointDecision endpoint_decision_ = EndpointDecision::Undecided;
  std::map<CollectionId, SequenceMapEntry> sequence_map_;
};

// The store's storage statistics of the database: Failed when the database is poisoned;
// wal_bytes is 0 for a snapshot.
[[nodiscard]] Result<StorageStats> storage_stats(const Database& db);

}  // namespace zorvial::engine
