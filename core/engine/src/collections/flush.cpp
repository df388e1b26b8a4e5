/*
 * Commits the open transaction through the store's writer, resetting the pending-writes flag and
 * the endpoint keys first; a failed commit poisons the handle.
 */
#include "engine/collections/flush.h"

#include "engine/collections/database.h"
#include "engine/collections/writer.h"

namespace zorvial::engine {

Result<void> flush_allocators(Database& db) {
  PageWalStore* store = ZV_TRY(require_writer(db));
  db.set_pending_writes(false);
  db.endpoint_keys().clear();
  auto committed = store->commit();
  if (!committed) {
    db.set_poisoned();
    return std::unexpected(Error::from_kernel(std::move(committed).error()));
  }
  return {};
}

}  // namespace zorvial::engine
