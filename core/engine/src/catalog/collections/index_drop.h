// The two-phase index drop and the removal of one index entry.
//
// begin_drop_index marks the descriptor Dropping, which takes the index out of every query and
// of row maintenance at once; its entries, tree, companion records and name stay. Each
// finish_drop_index step then removes at most kDropStepKeys entry keys; the step that finds no
// more than that also frees the index's own tree, deletes the descriptor replicas, the registry,
// mapping and name records, and lowers the header's index count. The caller repeats steps until
// one answers true. The IndexId is never handed out again and the feature bits stay.
//
// Entry prefixes per family, in the order a step gathers them (each the tag, then ord(index)):
//   scalar 'p' and spatial point 't' (in the per-index tree when the descriptor has one, else
//   the store tree); exact vector 's'; text 'u' 'v' 'w' 'x' 'z' '{'; quantized vector 'y';
//   spatial geometry 0x7C; vamana graph '}' then 0x7F (all in the store tree).
//
// (1) A step gathers keys across the family's prefixes together and stops at the 257th, so it
//     never removes more than 256 keys whatever the index's size.
// (2) Errors of the gathering leave the handle usable; errors of the removal and completion
//     poison it, and the transaction is rolled back.
//
// Thread-safety: the handle's, one thread at a time.
#pragma once

#include <cstddef>

#include "core/engine/src/base/error.h"
#include "core/engine/src/base/ids.h"
#include "core/engine/src/schema/index_descriptor.h"
#include "core/kernel/src/base/bytes.h"

namespace zorvial::engine {

class Database;

inline constexpr size_t kDropStepKeys = 256;

// Rewrites the descriptor in state Dropping (from any state, Dropping included). Errors: Failed,
// ReadOnly; read_index_descriptor's (NotFound "index" among them); encode_index_descriptor's,
// which poison the handle.
[[nodiscard]] Result<void> begin_drop_index(Database& db, IndexId index);

// One step; true when the index is gone. Errors: Failed, ReadOnly; read_index_descriptor's;
// InvalidInput "call begin_drop_index first" when it is not Dropping; the cursors' Kernel /
// Unsupported; then, with the handle poisoned: delete_index_entry's, the kernel Corrupt error
// of the root page "freeing a per-index tree root that is not an empty leaf" (and the pin's and
// retirement's kernel errors), the writers' errors, Corrupt "missing index header", "index
// count underflow", the header read's and write's.
[[nodiscard]] Result<bool> finish_drop_index(Database& db, IndexId index);

// Removes one entry key from the index's tree; true when it existed. With a per-index tree
// whose root moves, the descriptor's root page changes in place and the descriptor is
// rewritten. A per-index tree without a page yet answers false without reading. Errors: Failed,
// ReadOnly, Kernel(StorePoisoned), Kernel(ReadOnly) for a store without a page WAL, the
// checkpoint's and the delete's kernel errors (a failed delete poisons the store; Unsupported
// for an unsupported page format), encode_index_descriptor's.
[[nodiscard]] Result<bool> delete_index_entry(Database& db, IndexDescriptor& descriptor,
                                              kernel::Bytes key);

}  // namespace zorvial::engine
