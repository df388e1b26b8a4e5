// SQL edge tables: collections whose catalog descriptor carries an EdgeTableBinding
// (catalog/graph/graph_records.h). Their rows are never stored as rows: once a property
// graph has declared the table, each row is an edge of the declaration's edge type in the base
// graph context 0, its two end columns naming the ends by the TEXT keys of rows of the
// referenced collections, its other columns the edge's properties. This file makes a table one
// and declares it; bound_edge_table.h gives the declared table to reads and writes.
//
// Lifecycle of a table:
//   plain collection -- validate_edge_table_definition --> edge table (binding, no declaration)
//   edge table -- intern_graph_name --> declared edge table (new edge type, end columns, graph)
// Each step happens once; the edge table feature bit (0x80000) is set by the first step and
// stays set.
//
// Invariant: a declaration's end columns are REFERENCES columns of the table, and a non-empty
// PRIMARY KEY names at least one of them, so every key is checked at an end that it fixes
// (edge_table_key_lookup.h).
//
// Both steps need the writer and run on the statement's thread; a declaration attempt empties
// the edge table map (edge_table_map.h) whatever its outcome.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "core/engine/src/base/error.h"
#include "core/engine/src/base/ids.h"
#include "core/engine/src/catalog/collections/database.h"
#include "core/engine/src/catalog/graph/graph_records.h"

namespace zorvial::engine {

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
// "`{t}`'s PRIMARY KEY names neither `{source}` nor `{destination}`: ..." (the invariant
// above); InvalidInput "edge type name requires 1..128 UTF-8 bytes"; read_graph_header's;
// AlreadyExists (the name is taken); InvalidInput "graph name dictionary limit is 4096", "graph
// name identities exhausted"; encode_edge_table_binding's. A failure of the name, header or
// descriptor writes poisons the handle.
[[nodiscard]] Result<EdgeTypeId> intern_graph_name(Database& db, CollectionId table,
                                                   std::string_view edge_type_name,
                                                   const EdgeTableDeclarationInput& declaration);

}  // namespace zorvial::engine
