// This folder: the durable store of one database directory.
//   page_wal_store.h (this file): the store; open.cpp: opening, creating and closing; commit.cpp:
//     commit; checkpoint.cpp: checkpoints with the two metadata copies (header.h); bulk.cpp: the
//     store's side of a bulk build;
//   store_config.h: the settings of an open; lock_file.h: the directory's lock files;
//   wal_frame.h: WAL frames and the WAL index; replay.h: replay; virtual_pager.h: the page-WAL
//     pager with its free extents and the publication hint; published_index.h: the view of the WAL
//     index that a publication hands to snapshots; snapshot.h: snapshot readers;
//   catalog_hooks.h: the calls through which open and admission reach the catalog above.
//
// PageWalStore: the page-level store of one open database directory, for the writer or for a
// snapshot reader.
//
// Terms: pending means a page changed since the last commit; poisoned means a commit or
// checkpoint failed partway, so this handle can no longer say what is durable; the change count
// is how many page-changing calls (begin_write, main_put, main_remove, bulk_build) the handle
// has made, never reset, so a caller that compares it before and after a piece of work knows
// whether the work changed the store.
//
// Invariants:
//   (1) a writer's store holds writer.lock exclusively for its whole life;
//   (2) a snapshot store has no VirtualPager, holds one reader slot, and never writes;
//   (3) once poisoned, every write and commit answers StorePoisoned until the store is dropped;
//       a read that finds one of the writer's own WAL images damaged poisons it too;
//   (4) a commit that has appended and synced its commit frame answers success: a failure of a
//       later step (the hint, the follow-up checkpoint) poisons the store and is kept in
//       deferred_error(), never reported as a failed commit;
//   (5) closing writes, syncs and checkpoints nothing; the next open replays the log.
//
// States: opening -> open -> (poisoned) -> dropped. Thread-safety: one thread at a time (the
// handle, writer or snapshot mutex); the VirtualPager has its own state mutex.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/engine/src/store/catalog_hooks.h"
#include "core/engine/src/store/lock_file.h"
#include "core/engine/src/store/store_config.h"
#include "core/engine/src/store/virtual_pager.h"
#include "core/kernel/src/btree/btree.h"
#include "core/kernel/src/bulk/bulk_build.h"
#include "core/kernel/src/pool/buffer_pool.h"

namespace zorvial::engine {

inline constexpr uint16_t kMainTreeId = 1;

struct StorageStats {
  uint64_t data_bytes = 0;
  uint64_t wal_bytes = 0;
};

class PageWalStore {
 public:
  // Opens or creates the database directory `path` as its one writer, calling `catalog` at the
  // catalog steps; on success `catalog` holds the assembled database.
  [[nodiscard]] static Result<void> open(const std::string& path, const StoreConfig& config,
                                         CatalogHooks& catalog);
  // The extent of `data` in bytes and the length of `wal` (0 for a snapshot).
  StorageStats storage_stats() const;
  // A snapshot store over `pager`'s published state; ResourceLimit "page-WAL permits at most
  // eight snapshots" when eight are alive. The slot, when given, is released on failure.
  [[nodiscard]] static KResult<std::unique_ptr<PageWalStore>> open_snapshot(
      std::shared_ptr<VirtualPager> pager, const std::string& dir, uint64_t budget,
      std::optional<uint32_t> slot, LockFile slot_lock);

  // A writer's store over an already replayed and published pager, taking no lock: for tools
  // and tests that wrap the files (fault injection). REQUIRES: the caller keeps every other
  // writer away from `dir`. Reads the pilot.
  [[nodiscard]] static KResult<std::unique_ptr<PageWalStore>> open_over(
      std::shared_ptr<VirtualPager> pager, const std::string& dir, uint64_t budget);

  ~PageWalStore();
  PageWalStore(const PageWalStore&) = delete;
  PageWalStore& operator=(const PageWalStore&) = delete;

  // Before changing pages: StorePoisoned, or ReadOnly for a snapshot; then marks the store
  // pending.
  [[nodiscard]] KResult<void> begin_write();
  kernel::BufferPool& pool() { return *pool_; }
  uint32_t main_root() const { return main_root_; }
  void set_main_root(uint32_t root) { main_root_ = root; }
  bool poisoned() const { return poisoned_ || (page_wal_ && page_wal_->log_damaged()); }
  void poison() { poisoned_ = true; }
  bool pending() const { return pending_; }
  // The change count: it grows by one at every call that marks the store pending.
  uint64_t change_count() const { return change_count_; }
  const std::string& path() const { return path_; }
  // None in a snapshot store.
  VirtualPager* page_wal() const { return page_wal_.get(); }
  const std::shared_ptr<VirtualPager>& page_wal_ref() const { return page_wal_; }
  std::optional<uint32_t> reader_slot() const;
  // The failure of a step after a durable commit, kept when the store was poisoned by it.
  const std::optional<KernelError>& deferred_error() const { return deferred_error_; }

  // Logs the pilot and every dirty page, appends and syncs the commit frame, writes the hint
  // and publishes; may run a checkpoint. StorePoisoned, ReadOnly, or the failure (which
  // poisons the store) of a step before the commit frame is durable. A transaction whose
  // frames would not fit the log's allowances is refused before anything is appended, with
  // ResourceLimit "page-WAL managed-byte allowance" / "page-WAL wal_bytes allowance": the
  // store stays unpoisoned and the transaction pending, for the caller to roll back.
  [[nodiscard]] KResult<void> commit();
  // Folds the published WAL into `data`. True when folded (or already empty); false when a
  // snapshot over this store's pager is alive (found before any lock file is tried, so
  // without waiting), a reader holds a lock file past a short wait, or the transaction being
  // built has logged frames. StorePoisoned, ReadOnly, or the failure, which poisons the store
  // when it came after the lock files were taken.
  [[nodiscard]] KResult<bool> checkpoint();
  // Checkpoints when due (or when the next frame would not fit) and nothing is pending; a
  // failure poisons the store.
  [[nodiscard]] KResult<void> maybe_checkpoint();
  // Drops every page changed since the last commit: replays the log into a new state,
  // publishes it (cutting the unpublished frames), builds a new pool, reads the pilot and
  // re-applies the allowances; success clears the poisoned mark of an earlier failed write.
  // The catalog is the caller's to reload. ReadOnly; StorePoisoned once the writer found its
  // own log damaged; CorruptWal "rollback identity/features changed"; or the failing step's
  // error, which leaves the store poisoned.
  [[nodiscard]] KResult<void> rollback();
  // Whether the WAL has reached its checkpoint threshold. REQUIRES: a writer's store.
  bool checkpoint_due();
  // Applies page 0: main root and, on a writer, free head and managed allowance.
  [[nodiscard]] KResult<void> read_pilot();
  // Sets the data-byte, WAL-byte and tracked-page allowances; ResourceLimit "existing extent
  // exceeds the requested allowance" when the store already holds more.
  [[nodiscard]] KResult<void> reserve_extent(uint64_t data_bytes, uint64_t wal_bytes,
                                             uint64_t tracked_pages);

  // Puts a claimed slot into a snapshot store (admission without a writer).
  void attach_reader_slot(uint32_t slot, LockFile lock);

  // The main tree (tree id 1) with the store's append hint, counters and path cache. A handle
  // for one call: after a put or remove the root goes back with set_main_root.
  kernel::BTree main_tree();
  // Maps key to value in the main tree. StorePoisoned / ReadOnly first, then TooLarge for sizes
  // the tree refuses before changing anything (the store stays usable); a put that fails later
  // poisons the store (the pages it changed are not undone).
  [[nodiscard]] KResult<void> main_put(kernel::Bytes key, kernel::Bytes value);
  // Removes key; false when absent. Fails and poisons like main_put.
  [[nodiscard]] KResult<bool> main_remove(kernel::Bytes key);
  // The value of key in the main tree, or none.
  [[nodiscard]] KResult<std::optional<kernel::ByteVec>> main_get(kernel::Bytes key);
  // How many puts and removes of main-tree keys led by `tag` this handle has attempted, plus
  // every rollback: a cache of decoded records of one key family holds while its count stands
  // still, whatever code wrote the tree.
  uint64_t main_changes(uint8_t tag) const { return main_changes_[tag] + rollbacks_; }
  const kernel::PathCache& path_cache() const { return path_cache_; }

  // The eight per-tree slots that cursors on per-index trees claim: a tree id (0 when free)
  // and a word of the store's own, zero when the slot is claimed.
  struct TreeSlot {
    uint16_t tree_id = 0;
    uint32_t word = 0;
  };
  // The slot of tree_id: the one holding it, else the first free one, else the one at the
  // rotating counter (which then advances), claimed with a zero word. Answers its index.
  size_t claim_tree_slot(uint16_t tree_id);
  const std::array<TreeSlot, 8>& tree_slots() const { return tree_slots_; }
  // A per-index tree (REQUIRES: tree_id >= 2) with the store's path cache and the append hint
  // the per-index trees share, for one call; after a put or remove the caller keeps `root`.
  kernel::BTree index_tree(uint16_t tree_id, uint32_t root);
  // After a per-index tree's root was freed: every per-tree slot holding tree_id is cleared and
  // the path cache forgets the tree.
  void forget_tree(uint16_t tree_id);

  // Packs `source` (ascending keys) into a new tree of `tree_id` through the pool; the tree is
  // durable with the next commit. StorePoisoned / ReadOnly first, then the checkpoint check;
  // a failure after the first entry was taken poisons the store, since the pages it changed
  // are not undone. Root 0 for an empty input.
  [[nodiscard]] KResult<kernel::BulkBuildResult> bulk_build(uint16_t tree_id,
                                                            kernel::BulkSource& source,
                                                            const std::string& scratch_dir);

  uint64_t budget_bytes() const { return budget_bytes_; }
  uint64_t data_bytes_allowance() const { return data_bytes_allowance_; }
  uint64_t wal_bytes_allowance() const { return wal_bytes_allowance_; }
  uint64_t tracked_pages_allowance() const { return tracked_pages_allowance_; }

 private:
  PageWalStore() = default;
  static kernel::PathCache enabled_path_cache() {
    kernel::PathCache cache;
    cache.enabled = true;
    return cache;
  }
  friend struct StoreOpener;
  KResult<void> create_main_tree();
  // StorePoisoned (also once the pager found its own log damaged) or ReadOnly.
  KResult<void> check_writable();
  KResult<void> write_pilot_page();
  void mark_pending() {
    pending_ = true;
    ++change_count_;
  }
  // The commit's refusal before the flush: ResourceLimit when the frames it would append (the
  // dirty pages, the pilot, the commit frame) pass the log's allowances.
  KResult<void> check_commit_room();
  KResult<bool> checkpoint_locked(std::vector<LockFile>& locks);
  // How long a checkpoint waits for the readers of the moment (zero: one attempt).
  std::chrono::steady_clock::duration reader_patience();
  // After a wait that ran out: the next wait comes once the log has grown further or some
  // time has passed.
  void note_reader_wait_ran_out(std::chrono::steady_clock::duration waited);

  std::shared_ptr<VirtualPager> page_wal_;
  std::unique_ptr<kernel::BufferPool> pool_;
  SharedLockFile writer_lock_;
  std::string path_;
  std::optional<std::pair<uint64_t, LockFile>> reader_slot_;
  std::optional<std::pair<kernel::PagerRef, kernel::PagerRef>> snapshot_pagers_;

  uint64_t budget_bytes_ = 0;
  uint64_t data_bytes_allowance_ = kUnlimited;
  uint64_t wal_bytes_allowance_ = kUnlimited;
  uint64_t tracked_pages_allowance_ = kUnlimited;
  uint32_t main_root_ = 0;
  std::array<uint64_t, 256> main_changes_{};
  uint64_t rollbacks_ = 0;
  kernel::AppendHint append_hint_;
  uint64_t append_hits_ = 0;
  uint64_t append_attempts_ = 0;
  kernel::PathCache path_cache_ = enabled_path_cache();
  std::array<TreeSlot, 8> tree_slots_{};
  kernel::AppendHint index_append_hint_;
  uint64_t index_append_hits_ = 0;
  uint64_t index_append_attempts_ = 0;
  uint32_t tree_slot_counter_ = 0;
  bool poisoned_ = false;
  bool pending_ = false;
  uint64_t change_count_ = 0;
  std::optional<KernelError> deferred_error_;
  // Checkpoints wait for readers again from this WAL length or this time on (a reader
  // outlasted the last wait).
  uint64_t patient_wal_len_ = 0;
  std::chrono::steady_clock::time_point patient_time_{};
};

// The metadata copy to overwrite first (the damaged or older one), then the other.
[[nodiscard]] KResult<std::pair<uint32_t, uint32_t>> metadata_write_order(kernel::Pager& data);

// The WAL length at which a checkpoint becomes due.
uint64_t checkpoint_threshold(const PageWal& st);

// FilePager::open of dir/data and dir/wal, then the replay.
[[nodiscard]] KResult<std::shared_ptr<VirtualPager>> open_data_and_wal(const std::string& dir,
                                                                       SyncMode mode);
// dir/readers.lock opened read-only, or none when it does not exist.
[[nodiscard]] KResult<kernel::PagerRef> open_hint_if_present(const std::string& dir);

}  // namespace zorvial::engine
