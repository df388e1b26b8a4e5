// Graph call bodies: link (with or without properties), unlink and neighbours between rows
// addressed by (collection name, external key), over the engine Database the caller holds.
//
// Every body works in graph context 0, the base graph: the edges written carry context 0, and
// only context-0 edges are removed or walked. Linking interns a new edge-type name; unlinking
// and the neighbour walk look names up without creating them. The edges these calls write have
// no edge id, so one tuple (from, type, context 0, to) holds at most one of them; linking it
// again rewrites its properties.
//
// Calling order: as for the record bodies (records.h): the write bodies run on the writer's
// database with its write open, and the caller commits on success and rolls back on any error;
// neighbour_rows runs on the locked read view, after check_neighbour_limit was passed before
// the lock was taken.
//
// Change reports: link_rows answers the written EdgeKey, whose edge_type is the type to record
// in the writer's change set; unlink_rows answers the type only when something was removed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/engine/src/base/ids.h"
#include "core/engine/src/catalog/collections/database.h"
#include "core/engine/src/json/json.h"
#include "dist/ffi/db_error.h"

namespace zorvial::dist {

// One end of an edge: a row named by its collection (schema "public") and external key.
struct RowAddress {
  std::string_view collection;
  std::string_view key;
};

struct UnlinkOutcome {
  bool removed = false;
  // The edge type of the removed edges; set exactly when `removed`.
  std::optional<engine::EdgeTypeId> edge_type;
};

// The EntityId of the row `address` names. Errors: resolve_public_collection's
// (UnknownCollection), the key lookup's engine errors, NoRow (collection, key) when the
// collection maps no row to the key.
[[nodiscard]] DbResult<engine::EntityId> resolve_public_row(engine::Database& db,
                                                            RowAddress address);

// Writes the edge `from` -> `to` of type `edge_type` with `properties` (an empty object for a
// plain link) in context 0, switching the graph feature on at the first edge; answers the
// written EdgeKey. Errors: resolve_public_row's for `from`, then `to`; the engine link's
// refusals (name length, properties not an object or 64 KiB or more, the dictionary limit, an
// end being dropped, a type of an edge table, the record limit).
// REQUIRES: `db` is the writer's database with its write open.
[[nodiscard]] DbResult<engine::EdgeKey> link_rows(engine::Database& db, RowAddress from,
                                                  std::string_view edge_type, RowAddress to,
                                                  const engine::JsonValue& properties);

// Removes every context-0 edge of the tuple, parallel edges included. A database without any
// edge answers "nothing removed" at once, before the ends or the name are looked at; otherwise
// errors: resolve_public_row's for `from`, then `to`; the name length error; the engine
// unlink's (more than 65536 parallel edges). An edge type never used removes nothing.
// REQUIRES: as link_rows.
[[nodiscard]] DbResult<UnlinkOutcome> unlink_rows(engine::Database& db, RowAddress from,
                                                  std::string_view edge_type, RowAddress to);

// Refuses a limit above 256 (Refused, code 1); the caller checks it before taking any lock.
[[nodiscard]] DbResult<void> check_neighbour_limit(size_t limit);

// The rows one context-0 edge away from the row `at`, as a JSON array of objects {"collection",
// "document" (document_with_key), "key"} in ascending EntityId order, each row once; rows that
// are gone by the time their document is read are left out. `edge_type` none: every type; a
// name that names no type answers the empty array. Only the low byte of `direction` counts: 0
// outgoing, 1 incoming, any other both. The answer is complete or refused: more distinct
// neighbours than `limit` fail with the engine's "neighbor result exceeds requested
// complete-result limit". Errors, in order: check_neighbour_limit's; resolve_public_row's (the
// row must exist even when the database holds no edge); the name length error; the walk's;
// the document and layout reads'.
[[nodiscard]] DbResult<engine::JsonValue> neighbour_rows(engine::Database& db, RowAddress at,
                                                         std::optional<std::string_view> edge_type,
                                                         uint32_t direction, size_t limit);

}  // namespace zorvial::dist
