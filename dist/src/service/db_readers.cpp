// Db: the reader state of service mode: entering the current snapshot, refreshing it from
// what the writer published, and the writer's fold of its WAL after a commit and before a
// write, for which the handle's snapshot is let go.
#include "core/engine/src/catalog/collections/open.h"
#include "core/engine/src/store/virtual_pager.h"
#include "dist/src/service/db.h"

namespace zorvial::dist {

namespace {

uint64_t elapsed_us(std::chrono::steady_clock::time_point since) {
  auto d = std::chrono::steady_clock::now() - since;
  return d.count() <= 0
             ? 0
             : uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(d).count());
}

// Whether the service writer should fold its WAL: past half the checkpoint threshold, so the
// fold comes from here, where the handle's own snapshot can be let go for it, before the
// store's own checkpoint at the threshold would find that snapshot in its way.
bool fold_due(engine::PageWalStore& store) {
  engine::VirtualPager* pager = store.page_wal();
  if (!pager || store.poisoned() || store.pending()) return false;
  engine::StateLock st(*pager);
  return st->wal_len == st->published_len && st->wal_len > 0 &&
         st->wal_len >= engine::checkpoint_threshold(*st) / 2;
}

// The length of the WAL the writer has published.
uint64_t published_len(engine::VirtualPager& pager) {
  engine::StateLock st(pager);
  return st->published_len;
}

}  // namespace

DbResult<std::shared_ptr<ReaderState>> Db::enter() {
  ZV_TRY(require_service("enter"));
  Service& s = *service_;
  std::optional<engine::Error> failure;
  std::lock_guard refresh(s.refresh_lock);
  bool missing;
  {
    std::shared_lock lock(s.readers_lock);
    missing = !s.readers;
  }
  if (missing || (s.stale && elapsed_us(s.last_refresh) >= s.refresh_interval_us)) {
    auto refreshed = refresh_readers_locked();
    if (!refreshed) failure = std::move(refreshed).error();
  }
  std::shared_lock lock(s.readers_lock);
  if (s.readers) return s.readers;
  return fail(failure ? std::move(*failure) : engine::Error::failed());
}

engine::Result<void> Db::refresh_readers_locked() {
  Service& s = *service_;
  // Taken before the admission: a commit in between makes the next republication admit again.
  const uint64_t len = published_len(*s.writer_pager);
  auto admitted =
      engine::open_snapshot_reader_over(s.writer_pager, s.dir, s.config, s.reader_generation);
  if (!admitted) {
    s.refresh_failures.fetch_add(1);
    return std::unexpected(std::move(admitted).error());
  }
  {
    std::unique_lock lock(s.readers_lock);
    s.readers = std::move(*admitted);
    s.admitted_len = len;
  }
  s.reader_generation += 1;
  s.last_refresh = std::chrono::steady_clock::now();
  s.stale = false;
  return {};
}

bool Db::let_snapshot_go_locked() {
  Service& s = *service_;
  std::unique_lock lock(s.readers_lock);
  if (s.readers.use_count() > 1) return false;
  s.readers.reset();
  return true;
}

void Db::republish_after_commit() {
  Service& s = *service_;
  std::lock_guard refresh(s.refresh_lock);
  // A rollback of a write that made nothing durable (a transaction of SET LOCAL and queries)
  // leaves the published state as the snapshot has it: the snapshot stays, caches and all.
  {
    std::shared_lock lock(s.readers_lock);
    if (s.readers && s.admitted_len == published_len(*s.writer_pager)) return;
  }
  s.stale = true;
  if (elapsed_us(s.last_refresh) < s.refresh_interval_us) return;
  // The snapshot is replaced anyway: the fold runs in between, where it is not in the way.
  // A reader of another process makes the checkpoint skip; its failure poisons the writer,
  // whose next write refuses and rolls back.
  engine::PageWalStore& store = s.writer->store();
  if (fold_due(store) && let_snapshot_go_locked()) (void)store.checkpoint();
  (void)refresh_readers_locked();
}

void Db::fold_before_write() {
  Service& s = *service_;
  engine::PageWalStore& store = s.writer->store();
  if (!fold_due(store)) return;
  std::lock_guard refresh(s.refresh_lock);
  if (!let_snapshot_go_locked()) return;
  (void)store.checkpoint();
  (void)refresh_readers_locked();
}

DbResult<void> Db::publish() {
  if (!service_) return {};
  std::lock_guard refresh(service_->refresh_lock);
  auto refreshed = refresh_readers_locked();
  if (!refreshed) return fail(std::move(refreshed).error());
  return {};
}

uint64_t Db::reader_generation() {
  if (!service_) return 0;
  std::lock_guard refresh(service_->refresh_lock);
  return service_->reader_generation;
}

uint64_t Db::refresh_failures() const { return service_ ? service_->refresh_failures.load() : 0; }

}  // namespace zorvial::dist
