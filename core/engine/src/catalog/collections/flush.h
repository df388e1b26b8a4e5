// The commit step of the catalog and row code: the transaction's pending counters are written
// into the open transaction in a fixed order, then the store commits.
//
// Order: the cached entity sequence when it differs from its record; the live row count deltas in
// ascending CollectionId (a delta of 0 is not written; a written record's revision grows by one,
// staying at the u64 maximum); the edge-id allocator when it is dirty; then PageWal::commit. (1) A
// refusal of the first writer check (Failed, ReadOnly) changes nothing. (2) Every later failure
// poisons the handle: the transaction can then only be rolled back. (3) After a success the
// pending-writes flag is clear and the delta map, the endpoint-key set
//     and the cached edge-id allocator are empty, its dirty flag clear. The header, layout and
//     descriptor caches and the cached sequence are kept: they now hold durable content (the
//     sequence's record covers the cached value).
#pragma once

#include "core/engine/src/base/error.h"

namespace zorvial::engine {

class Database;

// Writes the pending counters and commits. Errors: Failed / ReadOnly at once; then those of
// the writes and the commit (Unsupported for a kernel UnsupportedFormat, Kernel otherwise),
// Corrupt "live row count left its domain", Corrupt "edge-id allocator marked dirty without a
// value".
[[nodiscard]] Result<void> flush_allocators(Database& db);

}  // namespace zorvial::engine
