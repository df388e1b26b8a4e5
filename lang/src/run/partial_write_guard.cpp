/*
 * Compares the store's change count with the one taken at construction, and poisons the database
 * only while changes are pending.
 */
#include "lang/src/run/partial_write_guard.h"

namespace zorvial::lang {

bool PartialWriteGuard::left_uncommitted_changes() const {
  const engine::PageWalStore& store = db_.store();
  return store.change_count() != changes_at_start_ && store.pending();
}

void PartialWriteGuard::statement_failed() {
  if (left_uncommitted_changes()) db_.set_poisoned();
}

}  // namespace zorvial::lang
