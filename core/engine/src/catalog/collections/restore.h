// The catalog restore after a rollback: everything the writer holds for the open transaction,
// in memory and in unwritten pages, is dropped, and the writer's view is rebuilt from what is
// durable, as if the handle had just been opened. Every abandoned transaction ends here: an
// explicit rollback, a scope left without commit, a failed commit, statement or build step.
#pragma once

#include "core/engine/src/base/error.h"

namespace zorvial::engine {

class Database;

// ReadOnly at once for a snapshot handle. Otherwise the transaction's counters, the bulk scope
// depth and the handle's caches are emptied, the store rolls back (replay, publication, a new pool,
// the pilot, the allowances), and the collection header, index catalog and graph catalog are loaded
// and checked again, with the dropping collection found anew. The writer is poisoned throughout and
// stays poisoned when any step fails; on success it is clean.
[[nodiscard]] Result<void> restore_catalog_after_rollback(Database& db);

}  // namespace zorvial::engine
