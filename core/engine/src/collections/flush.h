// The commit step of the catalog and row code: the transaction's pending counters (the
// cached entity sequence, the live row count deltas, the edge-id allocator) are written, then
// the store commits.
#pragma once

#include "engine/lib/error.h"

namespace zorvial::engine {

class Database;

// Failed / ReadOnly at once without changing anything; then clears the pending-writes flag and
// the endpoint-key set, writes the counters, and commits. Every later failure poisons the
// handle.
[[nodiscard]] Result<void> flush_allocators(Database& db);

}  // namespace zorvial::engine
