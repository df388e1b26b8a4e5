// Node and edge property reads: what an expression reads of the stored row behind a NodeRef or
// the property object behind an EdgeRef, at the moment it asks.
//
// A GQL row holds nodes and edges as references, never their contents, so every read here goes
// to the store and is metered: one budget step and one charged access (primary_reads for a
// node's row, graph_edges for an edge record read against its direction). Nothing is cached
// between reads: two properties of one node read its row twice. An EdgeRef that carries its bag
// (the Expand operator fills it for outgoing edges) answers without a read or a charge.
//
// Errors are the query executor's (QueryError): the meter's BudgetExceeded and Cancelled, the
// store's Failed and Kernel, Unsupported for a kernel format refusal, and Corrupt for damage:
// "a graph node's row is missing", "dense-v3 row: {reason}", "projected vector". A failed read
// changes no stored data; counters already charged stay charged.
//
// Thread-safety: the caller's thread, with the handle and meter of its execution.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/engine/src/base/error.h"
#include "core/engine/src/base/ids.h"
#include "core/engine/src/budget/budget.h"
#include "core/engine/src/catalog/collections/database.h"
#include "core/engine/src/index/text/analyzer.h"
#include "core/engine/src/json/json.h"
#include "core/engine/src/query/gql/value/gql_value.h"
#include "core/engine/src/query/reads/row_fetch.h"

namespace zorvial::engine {

// The stored row of node `id` with the layout its record names: one step, one primary read,
// then one row decode counted. Errors: the meter's; Failed (the handle's failure flag);
// Kernel (StorePoisoned or the lookup's kernel error); Unsupported (a kernel format refusal);
// Corrupt "a graph node's row is missing".
[[nodiscard]] QResult<StoredRow> read_node_row(Database& db, EntityId id, BudgetMeter& meter);

// n.p: the member `name` of node `id`'s row ("_key" reads the external key member "__z7_key"),
// converted by the declared column's kind: text, int, real and bool as GqlValue::from_json; json
// as Json whatever it holds (a JSON string stays Json); geo and point as Geo; vector as Vector
// read from its sidecar. An undeclared member converts by from_json. Absent or NULL: Null.
// Names match byte for byte. Errors: read_node_row's; Corrupt "dense-v3 row: {}" (an
// undecodable record), Corrupt "projected vector"; the sidecar read's.
[[nodiscard]] QResult<GqlValue> read_node_property(Database& db, EntityId id, std::string_view name,
                                                   BudgetMeter& meter);

// The property object of `edge`: the carried bag, free; otherwise one step, one graph edge
// charged, and the stored edge record read and decoded. Errors: the meter's, the edge record
// read's and decode's.
[[nodiscard]] QResult<std::shared_ptr<const JsonValue>> read_edge_bag(Database& db,
                                                                      const EdgeRef& edge,
                                                                      BudgetMeter& meter);

// e.p: from_json of the bag's member `name` (byte equality); Null when there is none or the
// bag is not an object. Edge properties have no declared types and no "_key". Errors:
// read_edge_bag's.
[[nodiscard]] QResult<GqlValue> read_edge_property(Database& db, const EdgeRef& edge,
                                                   std::string_view name, BudgetMeter& meter);

// PROPERTY_NAMES of a node: the record decoded in full against its layout; the declared fields
// present or NULL (a missing one is not listed) and every extra member (the external key under
// its stored name "__z7_key" among them), sorted ascending by bytes. Errors: read_node_row's;
// Corrupt "dense-v3 row: {}" with the decoder's reason.
[[nodiscard]] QResult<std::vector<std::string>> read_node_property_names(Database& db, EntityId id,
                                                                         BudgetMeter& meter);

// PROPERTY_NAMES of an edge: the bag's member names ascending by bytes; none when the bag is
// not an object. Errors: read_edge_bag's.
[[nodiscard]] QResult<std::vector<std::string>> read_edge_property_names(Database& db,
                                                                         const EdgeRef& edge,
                                                                         BudgetMeter& meter);

// A text query tested against one node: its terms and mode on text index `index` of the node's
// collection.
struct NodeTextQuery {
  IndexId index;
  std::string terms;
  TextMode mode = TextMode::Any;
};

// Whether node `id` matches `query`: an engine query over the node's collection filtered to the
// node's key and the text atom, run with `meter`. Errors: InvalidInput "the typo-tolerant
// search() is not read per node: its dictionary walk can stop at a bound with a notice a
// per-node answer cannot carry" (mode Search); the query's preparation and run errors.
[[nodiscard]] QResult<bool> node_text_match(Database& db, EntityId id, const NodeTextQuery& query,
                                            BudgetMeter& meter);

// The BM25 score of node `id` for `query`: 0.0 when the node does not match. Errors: as
// node_text_match's; Corrupt "a BM25 order reported {}" (another rank key, debug-rendered).
[[nodiscard]] QResult<double> node_bm25(Database& db, EntityId id, const NodeTextQuery& query,
                                        BudgetMeter& meter);

}  // namespace zorvial::engine
