// Snapshot readers: read-only views of one published state of a database, admitted beside a
// live writer (from what it published) or without one (by replaying the whole log).
//
// Terms: the hint names the published WAL length W; a snapshot reads `data` and the WAL
// images below W through its own published index and never past its page count.
//
// Invariants:
//   (1) a snapshot holds one reader slot exclusively for its whole life, which keeps
//       checkpoints from rewriting what it reads; a snapshot over the writer's own
//       VirtualPager is also counted in that pager's live-snapshot count, which keeps the
//       writer's checkpoints away without their waiting on the slot;
//   (2) it shows exactly the state published before its admission and never changes;
//   (3) every write or sync through a SnapshotPager is ReadOnly;
//   (4) at most eight snapshot stores are alive over one VirtualPager.
//
// Admission lock order: writer.lock probe (shared), readers.lock (shared), slot. Beside a
// writer readers.lock is held across the slot claim only. Without a writer the probe is held
// through the replay and the claim, and readers.lock is only tested: held exclusively, it
// means a writer is opening, and the admission lets its probe go and starts over once that
// writer has published (see lock_file.h).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>

#include "core/engine/src/store/page_wal_store.h"

namespace zorvial::engine {

class SnapshotPager final : public kernel::Pager {
 public:
  SnapshotPager(kernel::PagerRef data, kernel::PagerRef wal, SharedPublishedIndex index,
                std::shared_ptr<std::atomic<uint64_t>> live, std::shared_ptr<VirtualPager> owner,
                uint32_t pages);
  // Lowers the live-snapshot count.
  ~SnapshotPager() override;

  // CorruptWal {0, "unaligned snapshot read"} / {0, "snapshot page extent"}, or the image's
  // errors.
  KResult<void> read_at(uint8_t* buf, size_t len, uint64_t offset) override;
  KResult<void> write_at(const uint8_t*, size_t, uint64_t) override;
  KResult<void> sync() override;
  KResult<void> full_sync() override;
  const char* sync_primitive_name() const override { return "read only"; }
  KResult<void> sync_dir() override;
  KResult<uint64_t> len() override { return uint64_t{pages_} * kernel::PAGE_SIZE; }
  KResult<void> set_len(uint64_t) override;
  uint32_t page_count() const { return pages_; }

 private:
  kernel::PagerRef data_;
  kernel::PagerRef wal_;
  SharedPublishedIndex index_;
  std::shared_ptr<std::atomic<uint64_t>> live_;
  std::shared_ptr<VirtualPager> owner_;
  uint32_t pages_;
};

// The hint copy chosen from readers.lock. WouldBlock "no publication hint beside the live
// writer" (file below 96 bytes) / "publication hint damaged or from another database".
[[nodiscard]] KResult<PublicationHint> read_publication_hint(kernel::Pager& hint_file,
                                                             const DbIdentity& identity);
// The hinted WAL length, checked against the checkpoint history H and the `wal` length L.
[[nodiscard]] KResult<uint32_t> check_publication_hint(const PublicationHint& hint,
                                                       uint64_t history, uint64_t wal_len);

// The state a service handle keeps as its current snapshot; shared by reference count.
class SnapshotReader {
 public:
  // Admits a snapshot of the database in `dir`; `catalog` verifies the snapshot's catalog,
  // assembles its database and loads it, and then holds that database for the reader.
  // Rebuilds the published state from the files, replaying the published log.
  [[nodiscard]] static Result<std::shared_ptr<SnapshotReader>> open(
      const std::string& dir, const StoreConfig& config, uint64_t generation,
      std::unique_ptr<CatalogHooks> catalog);
  // Admits a snapshot of what the writer over `pager` has published, for a reader in the
  // writer's own process (a service handle's). Nothing is read from the files to admit it and
  // nothing is replayed: it shares the published index the writer's commits keep, so its cost
  // does not grow with the log. It claims a reader slot and is checked against the reader
  // bound like any admission. Errors: claim_reader_slot's, open_snapshot's, the catalog's.
  // REQUIRES: `dir` is the directory of the writer's store.
  [[nodiscard]] static Result<std::shared_ptr<SnapshotReader>> open_over(
      std::shared_ptr<VirtualPager> pager, const std::string& dir, const StoreConfig& config,
      uint64_t generation, std::unique_ptr<CatalogHooks> catalog);

  // Each read call holds this mutex while it uses the database.
  std::mutex& mutex() { return mu_; }
  // The hooks that assembled the snapshot's database, and hold it.
  CatalogHooks& catalog() { return *catalog_; }
  uint64_t generation() const { return generation_; }
  std::chrono::steady_clock::time_point admitted_at() const { return admitted_at_; }
  uint64_t admission_seconds() const { return admission_secs_; }
  uint32_t admission_nanos() const { return admission_nanos_; }
  // The WAL frames the admission read to rebuild the published state (0 for open_over).
  uint64_t replayed_frames() const { return replayed_frames_; }

 private:
  SnapshotReader(std::unique_ptr<CatalogHooks> catalog, uint64_t generation)
      : catalog_(std::move(catalog)), generation_(generation) {}
  // The common end of both admissions: assembles and loads the catalog, times the admission.
  static Result<std::shared_ptr<SnapshotReader>> finish(
      std::pair<std::unique_ptr<PageWalStore>, std::optional<ResourcePolicy>> admitted,
      std::unique_ptr<CatalogHooks> catalog, uint64_t generation,
      std::chrono::steady_clock::time_point start, uint64_t replayed_frames);
  std::mutex mu_;
  std::unique_ptr<CatalogHooks> catalog_;
  uint64_t generation_;
  std::chrono::steady_clock::time_point admitted_at_;
  uint64_t admission_secs_ = 0;
  uint32_t admission_nanos_ = 0;
  uint64_t replayed_frames_ = 0;
};

// A new CatalogHooks object for each admission.
using CatalogFactory = std::function<std::unique_ptr<CatalogHooks>()>;

// The reader state of a service-mode handle: the current snapshot and when to refresh it.
// Thread-safety: every call may come from any thread. Lock order: refresh mutex, then the
// reader-writer lock.
class ServiceReaders {
 public:
  // Starts with `first` (generation 1); the next admission gets generation 2. Every refresh
  // admits its snapshot with a CatalogHooks object from `new_catalog`. REQUIRES: `new_catalog`
  // is callable.
  ServiceReaders(std::string dir, StoreConfig config, std::shared_ptr<SnapshotReader> first,
                 CatalogFactory new_catalog);

  // Db::enter: refreshes first when one is pending and due (dropping its error), then answers
  // the current snapshot.
  std::shared_ptr<SnapshotReader> enter();
  // Db::refresh_readers: admits a new snapshot and makes it current; on failure the previous
  // one stays and the failure is counted.
  [[nodiscard]] Result<void> refresh_readers();
  // After a durable commit: marks a refresh pending and refreshes when due (dropping its error).
  void note_commit();
  uint64_t refresh_failures() const { return refresh_failures_.load(); }

 private:
  Result<void> refresh_locked();
  bool due_locked() const;

  std::string dir_;
  StoreConfig config_;
  CatalogFactory new_catalog_;
  std::shared_mutex current_mu_;
  std::shared_ptr<SnapshotReader> current_;
  std::mutex refresh_mu_;
  std::chrono::steady_clock::time_point last_refresh_;
  uint64_t generation_ = 2;
  bool pending_ = false;
  uint64_t interval_micros_ = 0;
  std::atomic<uint64_t> refresh_failures_{0};
};

}  // namespace zorvial::engine
