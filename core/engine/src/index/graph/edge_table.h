// SQL edge tables: collections whose catalog descriptor carries an EdgeTableBinding
// (index/graph/catalog/graph_records.h). Their rows are never stored as rows: once a property
// graph has declared the table, each row is an edge of the declaration's edge type in the base
// graph context 0, its two end columns naming the ends by the TEXT keys of rows of the
// referenced collections, its other columns the edge's properties.
//
// Lifecycle of a table:
//   plain collection -- validate_edge_table_definition --> edge table (binding, no declaration)
//   edge table -- intern_graph_name --> declared edge table (new edge type, end columns, graph)
// Each step happens once; the edge table feature bit (0x80000) is set by the first step and
// stays set.
//
// Invariants:
// (1) A declaration's end columns are REFERENCES columns of the table, and a non-empty PRIMARY
//     KEY names at least one of them, so every key is checked at an end that it fixes.
// (2) Reads never truncate: past 65536 edges at one end, or 65536 matches of a filter, the read
//     is refused.
// (3) A refused UPDATE batch changes nothing: every new value is checked before the first write.
//
// The edge table map (edge type -> table) is the only cached state: Database::edge_table_map,
// emptied by every declaration attempt and by the catalog restore. Everything else reads the
// catalog afresh. All calls run on the statement's thread; writes need the writer.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/collections/catalog_descriptor.h"
#include "engine/collections/database.h"
#include "engine/lib/error.h"
#include "engine/lib/ids.h"
#include "engine/lib/json.h"
#include "engine/lib/layout.h"

namespace zorvial::engine {

inline constexpr size_t kMaxEdgeTableRead = 65536;

// ---- Definitions -------------------------------------------------------------------------

// Turns the empty collection `table` into an edge table without declaration. Refusals
// (InvalidInput unless noted), first failure first, before any write: ReadOnly; Failed
// (poisoned); catalog_entry's; "`{table}` is already an edge table"; load_layout's; "an edge
// table has at least one REFERENCES column"; per reference "REFERENCES names `{c}`, a column
// the table has not got", "REFERENCES column `{c}` is {Kind}: an end is named by its row's
// key, which is TEXT", "`{c}` carries REFERENCES twice", the referenced collection's
// catalog_entry error, "`{c}` references `{t}`, an edge table: an edge joins two rows"; per key
// column "PRIMARY KEY names `{c}`, a column the table has not got", "PRIMARY KEY names `{c}`
// twice"; "an edge table's PRIMARY KEY must name an end: ..."; the row scan's errors; "`{table}`
// holds rows: a table that is declared an edge table must be empty, because its rows are not
// edges"; encode_edge_table_binding's. A failure of the header or descriptor write poisons.
[[nodiscard]] Result<void> validate_edge_table_definition(
    Database& db, CollectionId table, std::span<const EdgeTableBinding::Reference> references,
    std::span<const std::string> key);

// What a property graph declares of one of its edge tables.
struct EdgeTableDeclarationInput {
  std::string source;       // the REFERENCES column of the source end
  std::string destination;  // the REFERENCES column of the destination end
  std::string graph;        // the property graph's name
};

// Declares the edge table `table`: creates the edge type `edge_type_name` and writes the
// table's binding with its declaration; answers the new type. The edge table map is emptied
// whatever the outcome. Refusals before any write, first failure first: Failed (poisoned);
// ReadOnly; catalog_entry's; InvalidInput "`{t}` is not an edge table", "`{t}` is already
// declared by a property graph", "`{t}` has no REFERENCES column `{c}`" (an end column),
// "`{t}`'s PRIMARY KEY names neither `{source}` nor `{destination}`: ..." (invariant (1));
// InvalidInput "edge type name requires 1..128 UTF-8 bytes"; read_graph_header's; AlreadyExists
// (the name is taken); InvalidInput "graph name dictionary limit is 4096", "graph name
// identities exhausted"; encode_edge_table_binding's. A failure of the name, header or
// descriptor writes poisons the handle.
[[nodiscard]] Result<EdgeTypeId> intern_graph_name(Database& db, CollectionId table,
                                                   std::string_view edge_type_name,
                                                   const EdgeTableDeclarationInput& declaration);

// ---- Bound tables ------------------------------------------------------------------------

// A declared edge table as reads and writes see it; every field is a copy.
struct BoundEdgeTable {
  std::string name;
  CatalogDescriptor descriptor;
  EdgeTableBinding binding;  // with its declaration
  std::string source_column;
  std::string destination_column;
  std::vector<LayoutField> columns;  // the layout's fields, "__z7_key" first
  uint32_t layout_id = 0;
  CollectionId table;
  CollectionId source_collection;
  CollectionId destination_collection;

  EdgeTypeId edge_type() const { return binding.declaration->edge_type; }
  // A column of the table a row or filter may name (the managed key member is none).
  bool has_column(std::string_view column) const;
  bool is_end(std::string_view column) const {
    return column == source_column || column == destination_column;
  }
};

// Errors: catalog_entry's; InvalidInput "`{t}` is not an edge table", "`{t}` is an edge table
// no property graph has declared yet, so neither end is the source: declare it with CREATE
// PROPERTY GRAPH ... EDGE TABLES ({t} SOURCE KEY (...) ... DESTINATION KEY (...) ...)"; Corrupt
// "edge table binding names a column it does not reference"; load_layout's.
[[nodiscard]] Result<BoundEdgeTable> bind_edge_table_columns(Database& db, CollectionId table);

// Checks that `properties` (an object) fits the table's columns, taken as a row whose end
// columns and managed key hold placeholder texts. Error: InvalidInput "an edge of `{t}` does
// not fit its columns: {the record encoder's text}". REQUIRES: properties is an object.
[[nodiscard]] Result<void> edge_table_row_to_edge(const BoundEdgeTable& table,
                                                  const JsonValue& properties);

// ---- Reads -------------------------------------------------------------------------------

// One edge read at one end, with its decoded property object.
struct EdgeWithProperties {
  EdgeKey edge;
  EntityId far;  // the end that is not the entity read
  uint64_t edge_id = 0;
  JsonValue properties;
};

// Every edge of the table's type in the base context at one end of `entity` (direction 0:
// leaving it, 1: arriving), by far entity, then edge id. Incoming edges take their properties
// from their primary records. Errors: the cursor's; InvalidInput "more than 65536 edges of
// `{t}` at one end: the read is complete or it is an error"; Corrupt "an edge's primary posting
// is missing"; decode_edge_key's and decode_edge_properties'.
[[nodiscard]] Result<std::vector<EdgeWithProperties>> read_edges_at_end(Database& db,
                                                                        const BoundEdgeTable& table,
                                                                        EntityId entity,
                                                                        uint8_t direction);

// The stored edge whose PRIMARY KEY columns equal the row's (ends by entity, the other key
// columns as properties under JSON equality; both absent counts as equal), or none; none at
// once for a table without key. Reads at the source when the key names it, else at the
// destination. Errors: read_edges_at_end's.
[[nodiscard]] Result<std::optional<EdgeWithProperties>> find_edge_by_key_columns(
    Database& db, const BoundEdgeTable& table, const EdgeKey& row, const JsonValue& values);

// The edges a WHERE filter (a JSON object of column -> value) selects, in read order. Errors:
// InvalidInput "an edge filter is an object", "`{t}` has no column `{m}`", "`{c}` names a row by
// its TEXT key, not {json}", "a WHERE on `{t}` must name `{s}` or `{d}`: ...", "more than 65536
// edges of `{t}` match: the read is complete or it is an error"; resolve_external_key's;
// read_edges_at_end's. An end named by a key of no row selects nothing.
[[nodiscard]] Result<std::vector<EdgeWithProperties>> parse_edge_filter(Database& db,
                                                                        const BoundEdgeTable& table,
                                                                        const JsonValue& filter);

// The edge table map, from the handle's slot or computed (and then kept) from the catalog;
// empty without the edge table feature. Errors: collection_names', resolve_collection's,
// catalog_entry's.
[[nodiscard]] Result<EdgeTableMap> scan_edge_table(Database& db);

// The edge tables that the property graph `graph` (byte for byte) declared, ascending.
// Errors: scan_edge_table's, catalog_entry's.
[[nodiscard]] Result<std::vector<CollectionId>> edge_table_lookup(Database& db,
                                                                  std::string_view graph);

// ---- Property updates --------------------------------------------------------------------

// An edge by its key and id (0: an edge without id).
struct EdgeRef {
  EdgeKey edge;
  uint64_t edge_id = 0;
  bool operator==(const EdgeRef&) const = default;
};

// Replaces the properties of one existing edge; false (nothing written) when the edge does not
// exist. Errors, before any write: Failed; ReadOnly; read_graph_header's; InvalidInput "unknown
// edge type identity", "unknown graph context identity"; encode_edge_properties'; InvalidInput
// "encoded edge exceeds configured record limit"; check_reverse_edge's (Corrupt
// "missing/nonempty reverse edge marker", ...). A failed write poisons the handle.
[[nodiscard]] Result<bool> update_edge_properties(Database& db, const EdgeRef& edge,
                                                  const JsonValue& properties);

// The UPDATE step of one row: update_edge_properties for its edge; answers the edge.
[[nodiscard]] Result<EdgeRef> edge_key_for_row(Database& db, const EdgeRef& edge,
                                               const JsonValue& properties);

struct EdgeUpdate {
  EdgeRef edge;
  JsonValue properties;
};

// The UPDATE of an edge table: every entry is checked as update_edge_properties checks it
// before the first write, so a refused batch changes nothing; then the properties of every
// existing edge are replaced in order. Answers the number of entries. Errors: the first
// entry's refusal; a failed write poisons the handle.
[[nodiscard]] Result<uint64_t> update_edge_table_rows(Database& db,
                                                      std::span<const EdgeUpdate> updates);

}  // namespace zorvial::engine
