// This folder: the graph over the catalog.
//   graph_dictionary.h: the graph name dictionary; edge_records.h: edge records with their endpoint
//     keys; link.h (this file), unlink.h: link and unlink with edge checks and counts;
//   adjacency.h: adjacency cursors with run merging and the primary edge read; neighbours.h:
//     neighbour answers; endpoint_sets.h: endpoint sets and the endpoint listing;
//   graph_cascade.h: the graph cascade of a row delete; drop_collection_begin.h: the first half of
//     a collection drop, its start with the RESTRICT probe (the steps follow in
//     writes/drop_collection_steps.h); schemas.h: CREATE and DROP SCHEMA;
//   SQL edge tables: edge_table_definition.h definitions, bound_edge_table.h the declared table,
//     edge_table_rows.h rows, edge_table_reads.h reads, edge_table_key_lookup.h key lookups,
//     edge_table_updates.h property updates, edge_table_map.h the edge table map.
//
// Edge writes: link, the direct record call (base context, no edge id, one edge per tuple,
// a second link of a tuple replaces its properties), and write_edge, the SQL edge-table
// insert (an edge id per edge unless the table's key is exactly its two ends).
//
// Every call checks its input first (names, ends, properties, record limit, type and context
// numbers, edge-table ownership of the type, the dictionary limit) and only then writes, so a
// refusal leaves the store and the handle as they were. The write step puts, in order, new
// names and the graph header, the primary and reverse records, and the endpoint keys of a new
// tuple; any failure in it poisons the handle, so the transaction can only be rolled back.
//
// Edge ids come from the handle's cache (Database::cached_edge_id), loaded from the "Z7GEI01"
// allocator copies, or 1 before the edge identity feature (0x40000) exists; the commit flush
// writes a changed cache back and forgets it.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/engine/src/base/error.h"
#include "core/engine/src/base/ids.h"
#include "core/engine/src/catalog/collections/database.h"
#include "core/engine/src/catalog/graph/graph_records.h"
#include "core/engine/src/json/json.h"
#include "core/kernel/src/base/bytes.h"

namespace zorvial::engine {

// The overhead of an edge beside its encoded properties when held against the record limit.
inline constexpr uint64_t kEdgeRecordOverhead = 64;

struct WrittenEdge {
  EdgeKey edge;
  uint64_t edge_id = 0;  // 0: the edge has no id
  bool operator==(const WrittenEdge&) const = default;
};

// Links `source` to `destination` with the edge type `edge_type_name` in the base context,
// creating the type on first use. REQUIRES: admit_graph_feature has run. Errors, in order:
// Failed, ReadOnly; the name length error; check_endpoint_not_dropping's for the source, then
// the destination; encode_edge_properties'; InvalidInput "encoded edge exceeds configured record
// limit" (properties + 64 bytes over the policy's record limit); read_graph_header's;
// read_graph_name's; InvalidInput "graph name dictionary limit is 4096", "graph type identities
// exhausted"; check_edge_type_unbound's; edge_tuple_exists'; then the write step's.
[[nodiscard]] Result<EdgeKey> link(Database& db, EntityId source, std::string_view edge_type_name,
                                   EntityId destination, const JsonValue& properties);

// Writes one edge of an edge table bound by `binding`. Tuple road (the binding's key is
// exactly its source and destination columns): as link without name creation. Identity road:
// a new edge id (allocate_edge_id). Errors: Failed, ReadOnly; read_graph_header's; InvalidInput
// "unknown edge type identity", "unknown graph context identity"; check_endpoint_not_dropping's;
// encode_edge_properties'; the record limit; edge_tuple_exists' (tuple road); the write step's
// or allocate_edge_id's (both poison).
[[nodiscard]] Result<WrittenEdge> write_edge(Database& db, const EdgeTableBinding& binding,
                                             const EdgeKey& edge, const JsonValue& properties);

// write_edge of an edge-table row whose ends the caller resolved by their keys in this
// statement (prepare_edge_table_row: both rows exist and neither collection is dropping) and
// whose key find_edge_by_key_columns found unused, so neither end's row nor the tuple's primary
// record is read again; a tuple-road edge still has its reverse record read, a stray one being
// Corrupt "graph primary/reverse mismatch". Errors: write_edge's but those of the reads it
// skips.
[[nodiscard]] Result<WrittenEdge> write_resolved_edge(Database& db, const EdgeTableBinding& binding,
                                                      const EdgeKey& edge,
                                                      const JsonValue& properties);

// Errors: NotFound "graph endpoint" for a zero collection or sequence; InvalidInput "graph
// endpoint is in a collection that is DROPPING; no edge may be written onto it"; for a row not
// allocated (and kept) in this transaction, Failed (poisoned), the lookup's Kernel /
// Unsupported, NotFound "graph endpoint" when the row is absent.
[[nodiscard]] Result<void> check_endpoint_not_dropping(Database& db, EntityId entity);

// Whether the tuple's records without an edge id exist: false without a read when an end is a
// row allocated in this transaction. Errors: Failed; the lookups'; Corrupt "graph
// primary/reverse mismatch" (one of the two), decode_edge_properties', Corrupt "nonempty
// reverse edge marker".
[[nodiscard]] Result<bool> edge_tuple_exists(Database& db, const EdgeKey& edge);

// With the edge-table feature (0x80000): InvalidInput "edge type {id} belongs to edge table
// `{name}`: its edges carry typed properties and a key, so they are written with INSERT INTO
// {name}" when an edge table is bound to the type. Errors of the catalog reads pass through.
[[nodiscard]] Result<void> check_edge_type_unbound(Database& db, EdgeTypeId edge_type);

// Takes the next edge id and writes the edge's records with it (the identity feature is
// admitted first when absent), then its endpoint keys when endpoint sets are maintained.
// Errors: the allocator's agreement read (decode_edge_id_allocator's Unsupported stops it);
// InvalidInput "graph edge identities exhausted" (nothing changed); Failed; Corrupt "graph
// edge-id allocator is behind an existing edge id"; the writes'. REQUIRES: the caller poisons
// the handle on a failure after the allocator read (write_edge does).
[[nodiscard]] Result<WrittenEdge> allocate_edge_id(Database& db, const EdgeKey& edge,
                                                   kernel::Bytes properties);

}  // namespace zorvial::engine
