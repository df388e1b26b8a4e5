// Property updates of SQL edge tables: the UPDATE of a declared table replaces the property
// records of existing edges; the edges themselves, their ends and their ids stay. Writes need
// the writer and run on the statement's thread.
//
// Invariant: a refused UPDATE batch changes nothing, because every new value is checked before
// the first write.
#pragma once

#include <cstdint>
#include <span>

#include "core/engine/src/base/error.h"
#include "core/engine/src/base/ids.h"
#include "core/engine/src/catalog/collections/database.h"
#include "core/engine/src/json/json.h"

namespace zorvial::engine {

// An edge by its key and id (0: an edge without id): what an edge-table UPDATE names.
struct EdgeIdentity {
  EdgeKey edge;
  uint64_t edge_id = 0;
  bool operator==(const EdgeIdentity&) const = default;
};

// Replaces the properties of one existing edge; false (nothing written) when the edge does not
// exist. Errors, before any write: Failed; ReadOnly; read_graph_header's; InvalidInput "unknown
// edge type identity", "unknown graph context identity"; encode_edge_properties'; InvalidInput
// "encoded edge exceeds configured record limit"; check_reverse_edge's (Corrupt
// "missing/nonempty reverse edge marker", ...). A failed write poisons the handle.
[[nodiscard]] Result<bool> update_edge_properties(Database& db, const EdgeIdentity& edge,
                                                  const JsonValue& properties);

// The UPDATE step of one row: update_edge_properties for its edge; answers the edge.
[[nodiscard]] Result<EdgeIdentity> edge_key_for_row(Database& db, const EdgeIdentity& edge,
                                                    const JsonValue& properties);

struct EdgeUpdate {
  EdgeIdentity edge;
  JsonValue properties;
};

// The UPDATE of an edge table: every entry is checked as update_edge_properties checks it
// before the first write, so a refused batch changes nothing; then the properties of every
// existing edge are replaced in order. Answers the number of entries. Errors: the first
// entry's refusal; a failed write poisons the handle.
[[nodiscard]] Result<uint64_t> update_edge_table_rows(Database& db,
                                                      std::span<const EdgeUpdate> updates);

}  // namespace zorvial::engine
