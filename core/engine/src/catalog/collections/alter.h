// Schema changes of an existing collection that never touch its rows: the alter of its fields,
// declared types and column rules, and the rename within its schema. Both are declared with
// the handle (Database::alter_collection, Database::rename_collection) and run inside the
// single writer's open transaction; the caller commits.
//
// (1) An alter writes one new immutable layout and repoints the descriptor at it; rows keep the
//     layout id they were written with and still decode with it.
// (2) An alter never leaves an index without its field: every index, in any lifecycle state,
//     needs a field of its own name and required kind in the new layout (check_retype_rule).
// (3) A rename changes only the name: the id, schema, layout, rows and indexes stay.
// (4) Both set the pending-writes flag after the writer check; refusals before the first write
//     leave the handle usable, a failure after it poisons the handle.
#pragma once

#include <span>

#include "core/engine/src/base/error.h"
#include "core/engine/src/base/ids.h"
#include "core/engine/src/schema/layout.h"

namespace zorvial::engine {

class Database;

// Refuses `fields` (a whole layout's list, "__z7_key" and timestamp fields included) when an
// index of the collection would lose its field: a plain index needs its field with the kind it
// recorded (a vector of the same dimension), lower(field) a text field, field->>'member' a
// json field. Errors: catalog_entry's, collection_indexes', InvalidInput "drop indexed field's
// indexes completely before removing/retyping it".
[[nodiscard]] Result<void> check_retype_rule(Database& db, CollectionId collection,
                                             std::span<const LayoutField> fields);

}  // namespace zorvial::engine
