// This folder: the database handle in single and service mode, one file per job: the handle (this
// file); the configuration object (store_settings.h); opening and closing (db_open.cpp); the writer
// hold (writer_hold.h); the writer guard with its commit and change events (writer_guard.cpp); the
// reader state with its refresh over the writer's published state and the service writer's fold of
// its WAL (db_readers.cpp); the change feed (db_feed.cpp) and its queues (change_feed.h); the
// timeout and interrupt flags (db_flags.cpp); checkpoint and storage (db_maintenance.cpp).
//
// Db: the database handle of the C interface, in single or service mode, with the writer
// guard every write goes through.
//
// Single mode: one engine Database behind `handle_lock`; every call, read or write, holds it.
// Service mode: the writer's Database behind `writer_lock`; reads use a shared ReaderState (a
// published snapshot) entered through `enter`, so they never wait for the writer; commits
// make the write durable, then offer one change event to each subscriber, then republish.
//
// Invariants:
//   (1) a handle has one writer; a WriterGuard holds it for one write (or one explicit
//       transaction) and ends it by commit or rollback; a guard dropped without either rolls
//       the write back;
//   (2) the thread that holds the writer is refused at once when it asks for it again (or,
//       in single mode, for a read), and any thread may end a guard;
//   (3) an operation that failed after it had written (the engine poisons the writer, or the
//       body calls mark_failed_after_write) makes commit refuse: the write must be rolled back;
//   (4) after a failed commit the writer is back at its last durable state, in both modes;
//   (5) the service writer folds the WAL into `data` once it has grown past half the
//       checkpoint threshold: after a commit, between letting the handle's snapshot go and
//       admitting the next, and before a write begins, so that a log that filled while a
//       reader held it off is folded by the next write once that reader has gone. A snapshot
//       still held by a read call of this process, or a reader of another process, makes it
//       skip; it tries again at the next commit and the next write. zorvial_checkpoint folds
//       the same way on request. A statement that changes the catalog lets an idle snapshot go
//       before it runs, so that the commits of its steps fold the WAL themselves;
//   (6) nothing is checkpointed or synced at close; close returns the writer to its last
//       commit first;
//   (7) the handle's snapshots are admitted over the writer's own pager from what it has
//       published: a refresh replays nothing and shares the published index the commits keep,
//       so it costs what the commit added, not the length of the log.
//   (8) every end of a guard (commit, rollback, release) clears the writer's statement
//       settings and its bulk depth; a guard whose write changed the catalog then, with the
//       writer released and in service mode after the republication, empties the plan cache.
//
// Lock order (service): writer_lock, then subscribers_lock (events only), then refresh_lock
// with the write side of readers inside it; a read takes refresh_lock, then the read side of
// readers, then the ReaderState's mutex. receivers_lock is never held while waiting for an
// event: each subscription waits on its own channel.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/engine/src/catalog/collections/database.h"
#include "core/engine/src/catalog/collections/open.h"
#include "core/engine/src/json/json.h"
#include "core/engine/src/store/snapshot.h"
#include "core/engine/src/store/store_config.h"
#include "core/engine/src/store/virtual_pager.h"
#include "dist/ffi/db_error.h"
#include "dist/src/service/change_feed.h"
#include "dist/src/service/rolled_back_error.h"
#include "dist/src/service/writer_hold.h"
#include "lang/src/api/api.h"

namespace zorvial::dist {

// The reason of the refusals of service-only calls on a single-mode handle.
inline constexpr const char* kSingleModeReason =
    "this handle was opened in single mode, which has no writer to time out, no interrupt and "
    "no change feed; open it with zorvial_open_service";

// The shared snapshot state of service-mode reads: its mutex is held for a whole read.
using ReaderState = engine::SnapshotReader;

// A slot for state a higher layer keeps per handle (the plan cache), owned by the handle.
class HandleExtension {
 public:
  virtual ~HandleExtension() = default;
  // Told after a write that changed the catalog has ended (in service mode after its
  // republication), with no lock of the handle held: every plan compiled before is stale.
  virtual void catalog_changed() = 0;
  // Told before that write frees the writer: advances the catalog generation only, so a call
  // that enters its view after the writer is free finds the generation moved.
  virtual void catalog_changing() = 0;
};

class Db;

class WriterGuard {
 public:
  // Waits for the writer (no time limit). Refused at once, with "{call} refused: this thread
  // already holds the handle's writer in an open transaction; commit or roll it back first",
  // when the calling thread holds it.
  [[nodiscard]] static DbResult<WriterGuard> acquire(Db& db, std::string_view call = "write");

  WriterGuard(WriterGuard&& other) noexcept;
  WriterGuard& operator=(WriterGuard&&) = delete;
  WriterGuard(const WriterGuard&) = delete;
  ~WriterGuard();

  // The writer's database: the handle's own (single) or the service writer.
  engine::Database& database();
  // The writer's SQL face, whose statement settings live until the guard ends.
  lang::SqlDatabase& sql();
  Db& db() { return *db_; }
  bool is_service() const;
  // Whether a recorded change would reach anyone (service mode with a subscriber).
  bool recording() const;
  ChangeSet& changes() { return changes_; }

  // Service mode: lets the handle's snapshot go when no read call holds it, so that the
  // commits of a statement that commits in steps (a CREATE INDEX over existing rows, a drop)
  // fold the WAL as it grows; the next read call admits a new one. Nothing in single mode.
  void let_idle_snapshot_go();

  // Notes that a statement of this write changed (or, failing, may have changed) the catalog:
  // when the guard ends, by commit, rollback or release (in service mode after the
  // republication), the handle's catalog generation advances and its plan cache empties.
  void note_catalog_change() { catalog_changed_ = true; }

  // Marks the write as holding part of a failed operation's work (invariant 3).
  void mark_failed_after_write() { needs_rollback_ = true; }
  // Whether commit would refuse.
  bool needs_rollback();

  // Every end of the guard (commit, rollback, release) also clears the writer's statement
  // settings and sets its bulk scope depth back to 0: neither outlives the write.
  //
  // Makes the write durable, then (service) sends the event and republishes; releases the
  // writer. Errors: Refused "commit refused: ..." when the write must be rolled back (it is
  // then rolled back); flush_allocators' engine error, after which the writer is rolled back to
  // its last commit.
  [[nodiscard]] DbResult<void> commit() &&;
  // Discards the write (restore_catalog_after_rollback); releases the writer. Its error.
  [[nodiscard]] DbResult<void> rollback() &&;

 private:
  explicit WriterGuard(Db& db) : db_(&db) {}
  // Rolls an unfinished write back, clears the statement settings and the bulk depth, lets the
  // writer go, then tells the plan cache of a catalog change.
  void release();

  Db* db_;
  bool finished_ = false;
  bool needs_rollback_ = false;
  bool catalog_changed_ = false;
  ChangeSet changes_;
};

// Records a changed key when the guard records (service mode with a subscriber).
void record_key_change(WriterGuard& guard, engine::CollectionId collection, std::string_view key,
                       ChangeKind kind);
// Records an edge type a graph write touched; nothing without a subscriber.
void record_edge_type_change(WriterGuard& guard, engine::EdgeTypeId edge_type);
// Records an SQL statement's row count; nothing without a subscriber.
void record_statement_rows(WriterGuard& guard, uint64_t rows);
// Database::put on the writer, then records the key as put. The engine's error, nothing
// recorded; a failure after the put began writing marks the guard (invariant 3).
[[nodiscard]] DbResult<engine::EntityId> put_and_record(WriterGuard& guard,
                                                        engine::CollectionId collection,
                                                        std::string_view key,
                                                        const engine::JsonValue& document);

class Db {
 public:
  // A single-mode handle over the store at `path` (created when missing); the store's error.
  [[nodiscard]] static DbResult<std::unique_ptr<Db>> open(std::string path,
                                                          const engine::StoreConfig& config);
  // A service-mode handle: a recovery open and close, the writer's open, the first snapshot.
  [[nodiscard]] static DbResult<std::unique_ptr<Db>> open_service(std::string path);
  // Close: the writer back to its last commit (errors dropped), subscribers' ends dropped,
  // the stores released without checkpoint or sync. REQUIRES: no call of the handle runs.
  ~Db();
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;

  const std::string& path() const { return path_; }
  bool is_service() const { return service_ != nullptr; }

  // Runs `body(engine::Database&)` on the read view: single mode under handle_lock (refused
  // when the calling thread holds the writer), service mode on the entered ReaderState with its
  // mutex held. `body` answers a DbResult.
  template <class F>
  auto read(F&& body, std::string_view call = "read")
      -> std::invoke_result_t<F&, engine::Database&>;
  // `read` with the view's SQL face: `body(lang::SqlDatabase&)`; the handle's own in single mode
  // (its statement settings are the writer's), one over the entered snapshot in service mode,
  // which starts with the writer's statement settings (SET LOCAL ef_search) when the calling
  // thread holds the writer in an open transaction, and with none on every other thread.
  template <class F>
  auto read_sql(F&& body, std::string_view call = "read")
      -> std::invoke_result_t<F&, lang::SqlDatabase&>;
  // One write: `body(WriterGuard&)` answers a DbResult; success commits, failure rolls back
  // (the rollback's own error dropped) and answers the body's error.
  template <class F>
  auto write(F&& body, std::string_view call = "write") -> std::invoke_result_t<F&, WriterGuard&>;

  // Service mode: the current ReaderState, refreshed first when stale and due (a refresh
  // failure is dropped unless no state is left to answer with).
  [[nodiscard]] DbResult<std::shared_ptr<ReaderState>> enter();
  // Service mode: admits a new snapshot of the last durable commit as the current state.
  [[nodiscard]] DbResult<void> publish();

  // Statement timeout, interrupt (service mode; refused in single mode with the call's name).
  [[nodiscard]] DbResult<void> set_statement_timeout_ms(uint64_t ms);
  [[nodiscard]] DbResult<void> cancel();
  // Whether the flag was set.
  [[nodiscard]] DbResult<bool> clear_interrupt();
  uint64_t statement_timeout_us() const;
  // The deadline of a statement starting now; none without a timeout or past the clock.
  std::optional<std::chrono::steady_clock::time_point> statement_deadline() const;
  // The flag a service statement's interrupt reads. REQUIRES: service mode.
  std::shared_ptr<std::atomic<bool>> interrupt_flag() const;

  // Change feed (service mode). Subscription ids count up from 1.
  [[nodiscard]] DbResult<uint64_t> subscribe();
  // Whether a subscription was removed. Refuses an id with the highest bit set.
  [[nodiscard]] DbResult<bool> unsubscribe(uint64_t subscription);
  // The next event within `timeout_ms` (0: without waiting; UINT64_MAX: no deadline), or
  // nothing. "subscription {} is not open on this handle" for an id without a receiver.
  [[nodiscard]] DbResult<std::optional<ChangeEvent>> next_change(uint64_t subscription,
                                                                 uint64_t timeout_ms);
  size_t subscriber_count() const;

  // zorvial_checkpoint's body: 1 folded (or nothing to fold), 0 skipped because a reader
  // holds the log (another process's, or in service mode a read call of this one) or, in
  // service mode, because the calling thread holds the writer in an open transaction (single
  // mode refuses that, held_by_caller). Waits for a write of another thread to end. A failure
  // poisons the store and marks the writer failed: later checkpoints fail at once, until a
  // rollback restores the writer.
  [[nodiscard]] DbResult<int> checkpoint();
  // zorvial_storage's body: {"data_bytes", "total_bytes", "wal_bytes"}.
  [[nodiscard]] DbResult<engine::JsonValue> storage();

  // The plan cache slot (a higher layer's), guarded by plan_cache_lock.
  std::mutex& plan_cache_lock() { return plan_cache_lock_; }
  std::unique_ptr<HandleExtension>& plan_cache() { return plan_cache_; }
  // Tells the plan cache slot, when there is one, that the catalog changed. REQUIRES: no lock
  // of the handle held.
  void catalog_changed();
  void catalog_changing();

  // For tests: the refresh counters of service mode.
  uint64_t reader_generation();
  uint64_t refresh_failures() const;
  // For tests, which wait on these to know another thread has reached its wait: the threads
  // waiting for the writer (in single mode, for the handle), and those waiting in next_change
  // on `subscription` (0 when it is not open).
  size_t writer_waiters();
  size_t change_waiters(uint64_t subscription);

 private:
  friend class WriterGuard;
  struct Service;

  explicit Db(std::string path) : path_(std::move(path)) {}
  // Single mode's handle_lock or service mode's writer_lock.
  WriterHold& writer_hold();
  engine::Database& writer_database();
  lang::SqlDatabase& writer_sql() { return *writer_sql_; }
  // The statement settings a service read of the calling thread starts with: the writer's while
  // this thread holds it (an open transaction, whose settings only its own statements change),
  // none otherwise.
  lang::ReadSettings reader_settings();
  // The refusal for a handle whose writer the calling thread already holds.
  static DbError held_by_caller(std::string_view call);
  // The receiving end of `subscription`, or none.
  std::shared_ptr<ChangeChannel> receiver_of(uint64_t subscription);
  // Service commit steps after durability: events, then republication (also after a rollback,
  // since a statement that commits in steps may have made some durable before it failed).
  void send_event(ChangeSet set);
  void republish_after_commit();
  // Admits a snapshot of what the writer published as the current state (invariant 7).
  // REQUIRES: refresh_lock held.
  engine::Result<void> refresh_readers_locked();
  // Drops the handle's snapshot so that the writer may fold the WAL (invariant 5); false,
  // keeping it, when a read call still holds it. REQUIRES: refresh_lock held; the caller
  // admits a new snapshot after the fold.
  bool let_snapshot_go_locked();
  // The fold before a write when one is due (invariant 5). REQUIRES: the writer held.
  void fold_before_write();
  // zorvial_checkpoint's body on the writer's database. REQUIRES: the writer held.
  static DbResult<int> checkpoint_database(engine::Database& database);
  DbResult<void> require_service(std::string_view call) const;
  // An engine error as a failed DbResult.
  static std::unexpected<DbError> fail(engine::Error e);

  std::string path_;
  // Single mode.
  WriterHold handle_lock_;
  std::optional<engine::Database> sql_;
  // Service mode.
  std::unique_ptr<Service> service_;
  // The SQL face of the writer's database (single: the handle's own); dropped before it.
  std::optional<lang::SqlDatabase> writer_sql_;
  // The plan-cache slot once made (it lives as long as the handle), or null.
  HandleExtension* extension();
  std::mutex plan_cache_lock_;
  std::unique_ptr<HandleExtension> plan_cache_;
  std::mutex receivers_lock_;
  std::map<uint64_t, std::shared_ptr<ChangeChannel>> receivers_;
};

struct Db::Service {
  std::string dir;
  engine::StoreConfig config;
  std::shared_ptr<std::atomic<bool>> interrupt = std::make_shared<std::atomic<bool>>(false);
  WriterHold writer_lock;
  std::optional<engine::Database> writer;
  // The writer's page-WAL pager, over which the handle's snapshots are admitted.
  std::shared_ptr<engine::VirtualPager> writer_pager;
  std::shared_mutex readers_lock;
  std::shared_ptr<ReaderState> readers;
  // The writer's published WAL length when `readers` was admitted: while it stands, nothing
  // was published since, and republishing keeps the snapshot with its vector caches.
  uint64_t admitted_len = UINT64_MAX;
  std::mutex refresh_lock;
  std::chrono::steady_clock::time_point last_refresh;
  uint64_t reader_generation = 2;
  bool stale = false;
  uint64_t refresh_interval_us = 0;
  std::atomic<uint64_t> statement_timeout_us{0};
  std::mutex subscribers_lock;
  std::vector<std::pair<uint64_t, std::shared_ptr<ChangeChannel>>> senders;
  std::atomic<size_t> subscriber_count{0};
  std::atomic<uint64_t> next_subscriber_id{1};
  std::atomic<uint64_t> change_sequence{0};
  std::atomic<uint64_t> refresh_failures{0};
};

template <class F>
auto Db::read(F&& body, std::string_view call) -> std::invoke_result_t<F&, engine::Database&> {
  using R = std::invoke_result_t<F&, engine::Database&>;
  if (!service_) {
    if (!handle_lock_.acquire()) return R(std::unexpected(held_by_caller(call)));
    struct Release {
      WriterHold& hold;
      ~Release() { hold.release(); }
    } release{handle_lock_};
    return body(*sql_);
  }
  auto state = enter();
  if (!state) return R(std::unexpected(std::move(state).error()));
  std::lock_guard lock((*state)->mutex());
  return body(engine::snapshot_database(**state));
}

template <class F>
auto Db::read_sql(F&& body, std::string_view call) -> std::invoke_result_t<F&, lang::SqlDatabase&> {
  return read(
      [&](engine::Database& database) {
        // Single mode: the handle's own SQL face over that same database.
        if (!service_) return body(*writer_sql_);
        lang::SqlDatabase snapshot_sql(database, reader_settings());
        return body(snapshot_sql);
      },
      call);
}

template <class F>
auto Db::write(F&& body, std::string_view call) -> std::invoke_result_t<F&, WriterGuard&> {
  using R = std::invoke_result_t<F&, WriterGuard&>;
  auto guard = WriterGuard::acquire(*this, call);
  if (!guard) return R(std::unexpected(std::move(guard).error()));
  R result = body(*guard);
  if (!result) {
    auto rolled_back = std::move(*guard).rollback();
    if (!rolled_back) return result;
    return R(std::unexpected(rolled_back_error(std::move(result).error())));
  }
  auto committed = std::move(*guard).commit();
  if (!committed) return R(std::unexpected(std::move(committed).error()));
  return result;
}

}  // namespace zorvial::dist
