// Index maintenance of one row change: every index of the row's collection brought in step
// with the change from the old document to the new one (insert: no old; removal: no new).
//
// Only index entries are written here; the row record, its vector sidecars, the external-key
// mapping and the live row count are the caller's. The first error ends the call with the
// entries of earlier indexes left in the transaction; callers poison the handle.
#pragma once

#include <span>

#include "engine/collections/database.h"
#include "engine/lib/error.h"
#include "engine/lib/ids.h"
#include "engine/lib/json.h"
#include "engine/lib/layout.h"
#include "engine/store/dense_v3/dense_record.h"

namespace zorvial::engine {

// `new_layout` and `new_sidecars` describe the new row (the layout it is encoded under and
// its vector sidecars); both are ignored without a new document.
[[nodiscard]] Result<void> write_row_and_indexes(Database& db, EntityId entity,
                                                 const JsonValue* old_document,
                                                 const JsonValue* new_document,
                                                 const Layout* new_layout,
                                                 std::span<const VectorSidecarEntry> new_sidecars);

}  // namespace zorvial::engine
