// The two reads of the main tree that the text index's readers make through the handle's
// view (the writer's transaction or a snapshot): a point lookup, and the first entry at or
// after a key. Kernel failures come back as engine errors (Error::from_kernel).
#pragma once

#include <optional>
#include <vector>

#include "core/engine/src/base/error.h"
#include "core/engine/src/catalog/collections/database.h"
#include "core/kernel/src/base/bytes.h"
#include "core/kernel/src/btree/cursor.h"

namespace zorvial::engine {

// The value under `key`, or none. Errors: Failed when the handle is poisoned, Kernel
// (StorePoisoned among them) or Unsupported from the lookup.
[[nodiscard]] Result<std::optional<std::vector<uint8_t>>> text_get(Database& db, kernel::Bytes key);
// The first entry whose key is >= `key`, or none at the end of the tree; the cursor is
// released before it returns. Errors as text_get's.
[[nodiscard]] Result<std::optional<kernel::OwnedEntry>> text_first_entry(Database& db,
                                                                         kernel::Bytes key);

}  // namespace zorvial::engine
