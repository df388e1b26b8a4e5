// Db: the maintenance bodies, checkpoint and storage.
#include <limits>

#include "core/engine/src/catalog/collections/flush.h"
#include "dist/src/service/db.h"

namespace zorvial::dist {

namespace {

// Holds a writer hold to the end of the scope.
struct HoldRelease {
  WriterHold& hold;
  ~HoldRelease() { hold.release(); }
};

}  // namespace

DbResult<int> Db::checkpoint() {
  if (!service_) {
    if (!handle_lock_.acquire()) return std::unexpected(held_by_caller("zorvial_checkpoint"));
    HoldRelease release{handle_lock_};
    return checkpoint_database(*sql_);
  }
  Service& s = *service_;
  // Nothing is folded under the caller's own open transaction: skipped, not refused.
  if (!s.writer_lock.acquire()) return 0;
  HoldRelease release{s.writer_lock};
  std::lock_guard refresh(s.refresh_lock);
  // The handle's snapshot is let go for the fold; a read call still holding it makes it skip.
  if (!let_snapshot_go_locked()) return 0;
  auto folded = checkpoint_database(*s.writer);
  // If the admission fails there is no snapshot until the next read call admits one.
  (void)refresh_readers_locked();
  return folded;
}

DbResult<int> Db::checkpoint_database(engine::Database& database) {
  // Work a host may still roll back is never committed here.
  if (database.pending_writes() || database.store().pending())
    return fail(engine::Error::invalid_input("checkpoint requires commit"));
  auto flushed = engine::flush_allocators(database);
  if (!flushed) return fail(std::move(flushed).error());
  engine::PageWalStore& store = database.store();
  if (store.pending()) return fail(engine::Error::invalid_input("checkpoint requires commit"));
  std::optional<kernel::KernelError> refused;
  if (store.poisoned()) {
    refused = kernel::KernelError::store_poisoned();
  } else if (!store.page_wal()) {
    refused = kernel::KernelError::read_only();
  }
  if (refused) {
    database.set_poisoned();
    return fail(engine::Error::from_kernel(std::move(*refused)));
  }
  auto folded = store.checkpoint();
  if (!folded) {
    store.poison();
    database.set_poisoned();
    return fail(engine::Error::from_kernel(std::move(folded).error()));
  }
  return *folded ? 1 : 0;
}

DbResult<engine::JsonValue> Db::storage() {
  return read(
      [](engine::Database& database) -> DbResult<engine::JsonValue> {
        auto stats = engine::storage_stats(database);
        if (!stats) return fail(std::move(stats).error());
        uint64_t total = stats->data_bytes > std::numeric_limits<uint64_t>::max() - stats->wal_bytes
                             ? std::numeric_limits<uint64_t>::max()
                             : stats->data_bytes + stats->wal_bytes;
        return engine::JsonValue::object({{"data_bytes", stats->data_bytes},
                                          {"total_bytes", total},
                                          {"wal_bytes", stats->wal_bytes}});
      },
      "zorvial_storage");
}

}  // namespace zorvial::dist
