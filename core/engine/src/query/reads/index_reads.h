// Point reads and backward walks of an index's entries, as the filters, probes and drivers of a
// query make them. An index with a B-tree of its own (IndexDescriptor::tree) is read in that
// tree, any other in the main tree; an own tree without a root page yet holds nothing and is
// answered without a read.
//
// Each read first refuses a poisoned handle (Failed) and a poisoned store (Kernel
// StorePoisoned); a kernel error of the tree becomes Unsupported with its text for an
// unsupported format, Kernel otherwise.
//
// Per-index trees claim one of the store's eight per-tree slots as they are read, taking one
// over round-robin when all are held. No cursor reads its slot after the claim: each holds the
// pool and tree id it was opened with, so any number of index cursors may be open at once.
#pragma once

#include <optional>
#include <vector>

#include "core/engine/src/base/error.h"
#include "core/engine/src/catalog/collections/database.h"
#include "core/engine/src/catalog/collections/tx_cursor.h"
#include "core/engine/src/schema/index_descriptor.h"
#include "core/kernel/src/base/bytes.h"

namespace zorvial::engine {

// The tree that holds the entries of `index`.
TreeSelector index_tree_of(const IndexDescriptor& index);

// The value of the entry with exactly `key` in the index's tree (an overflow value read
// whole), or none. Errors as above.
[[nodiscard]] Result<std::optional<std::vector<uint8_t>>> read_index_entry(
    Database& db, const IndexDescriptor& index, kernel::Bytes key);

// A backward cursor over the index's tree that hands out the entries below `key` in
// descending key order (the empty cursor for an own tree without a root page). The cursor
// pins a leaf until it is closed, which must happen before the handle writes. Errors as above.
[[nodiscard]] Result<TxReverseCursor> index_reverse_seek(Database& db, const IndexDescriptor& index,
                                                         kernel::Bytes key);

}  // namespace zorvial::engine
