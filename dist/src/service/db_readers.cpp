// Db: the reader state of service mode: entering the current snapshot, refreshing it, and
// the republication after a commit with the writer's fold of its WAL.
#include "dist/src/service/db.h"
#include "engine/collections/open.h"
#include "engine/store/pagewal/virtual_pager.h"

namespace zorvial::dist {

namespace {

uint64_t elapsed_us(std::chrono::steady_clock::time_point since) {
  auto d = std::chrono::steady_clock::now() - since;
  return d.count() <= 0
             ? 0
             : uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(d).count());
}

// Whether the service writer should fold its WAL now: past half the checkpoint threshold, so
// the fold happens here rather than inside a commit, where the handle's own snapshot would
// make it wait and back off.
bool fold_due(engine::PageWalStore& store) {
  engine::VirtualPager* pager = store.page_wal();
  if (!pager || store.poisoned() || store.pending()) return false;
  engine::StateLock st(*pager);
  return st->wal_len == st->published_len && st->wal_len > 0 &&
         st->wal_len >= engine::checkpoint_threshold(*st) / 2;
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
    auto refreshed = refresh_readers_locked(false);
    if (!refreshed) failure = std::move(refreshed).error();
  }
  std::shared_lock lock(s.readers_lock);
  if (s.readers) return s.readers;
  return fail(failure ? std::move(*failure) : engine::Error::failed());
}

engine::Result<void> Db::refresh_readers_locked(bool fold) {
  Service& s = *service_;
  if (fold && fold_due(s.writer->store())) {
    std::unique_lock lock(s.readers_lock);
    // Only when no read call of this process still holds the handle's snapshot; other
    // processes' readers make the checkpoint itself skip.
    if (s.readers.use_count() == 1) {
      s.readers.reset();
      (void)s.writer->store().checkpoint();
    }
  }
  auto admitted = engine::open_snapshot_reader(s.dir, s.config, s.reader_generation);
  if (!admitted) {
    s.refresh_failures.fetch_add(1);
    return std::unexpected(std::move(admitted).error());
  }
  {
    std::unique_lock lock(s.readers_lock);
    s.readers = std::move(*admitted);
  }
  s.reader_generation += 1;
  s.last_refresh = std::chrono::steady_clock::now();
  s.stale = false;
  return {};
}

void Db::republish_after_commit() {
  Service& s = *service_;
  std::lock_guard refresh(s.refresh_lock);
  s.stale = true;
  if (elapsed_us(s.last_refresh) >= s.refresh_interval_us) (void)refresh_readers_locked(true);
}

DbResult<void> Db::publish() {
  if (!service_) return {};
  std::lock_guard refresh(service_->refresh_lock);
  auto refreshed = refresh_readers_locked(false);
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
