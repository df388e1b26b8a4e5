// The expansion of one node of a breadth-first graph search: the node's adjacency in one
// direction read, every edge counted and charged, filtered by its stored properties and its
// far end by the traversal's node predicates, and every admitted far end recorded in the next
// level (NodeBfs), with the edge that reached it when the search records arrivals.
//
// Terms. Edge work is the traversal's count of adjacency entries examined, against its limit.
// A pending edge is one met on an incoming (reverse) record while properties are needed: the
// reverse record holds none, so they are read from the edge's primary record after the
// adjacency pass, in the order the edges were met.
//
// Cost of one call: every adjacency read, the one that finds the end included, is one step
// and one unit of graph_edges; every adjacency entry is one unit of edge work, whatever becomes
// of it; every pending edge one more unit of edge work, one more of graph_edges and two more
// steps. Node predicates may charge further.
//
// Order of the tests on one edge: edge work, decoding, the visited list, then (when properties
// are needed) the property predicates, then the node predicates, then the level's own limit.
//
// A call owns its adjacency cursor and its pending list and releases both on every exit; the
// cursor is released before the pending pass reads primary records. What the call recorded and
// counted before an error stays; the search abandons the traversal.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/engine/src/base/error.h"
#include "core/engine/src/base/ids.h"
#include "core/engine/src/catalog/collections/database.h"
#include "core/engine/src/catalog/graph/graph_records.h"
#include "core/engine/src/json/json.h"
#include "core/engine/src/query/graph/edge_predicates.h"
#include "core/engine/src/query/graph/node_bfs.h"
#include "core/engine/src/query/graph/node_predicate_set.h"

namespace zorvial::engine {

// Which edges a traversal follows, built once per search and only read by the expansions.
struct BfsEdgeSpec {
  GraphContextId context;               // the one graph context walked (0: the base graph)
  std::optional<EdgeTypeId> edge_type;  // absent: every edge type
  std::vector<EdgePropertyPredicate> edge_predicates;
  GraphHeader dictionary_bounds;  // the graph header every stored edge is checked against
  uint64_t edge_work_limit = 0;   // 1 to 1,000,000
  bool record_arrivals = false;   // keep the edge that reached each admitted node

  // Whether an edge's properties must be read: for a predicate or to record arrivals.
  bool needs_properties() const { return record_arrivals || !edge_predicates.empty(); }
};

// Expands `node` in `direction` (0 outgoing, 1 incoming) into `next`, skipping far ends in
// `visited` (ascending by collection, then sequence). REQUIRES: `predicates` holds the meter of
// the statement. Errors: AdjacencyCursor's (InvalidInput "an adjacency cursor walks one
// direction", Failed, Kernel, Corrupt "nonempty reverse edge marker", "stored edge has unknown
// type/context identity" and the key decoders' texts); decode_edge_properties'; Corrupt "an
// edge's primary posting is missing"; InvalidInput "BFS edge work overflow", "BFS edge work
// limit exceeded", "BFS visited limit exceeded"; BudgetExceeded graph_edges; the meter's and
// NodePredicateSet::contains'.
[[nodiscard]] QResult<void> expand_level(const BfsEdgeSpec& spec, Database& db, EntityId node,
                                         uint8_t direction, std::span<const EntityId> visited,
                                         NodeBfs& next, uint64_t& edge_work,
                                         NodePredicateSet& predicates);

// Records `neighbour` in `next` when `properties` satisfy the spec's edge predicates and the
// neighbour the node predicates, with a new arrival when the spec records arrivals (the
// properties move into it). Errors: NodePredicateSet::contains' and NodeBfs::visit's.
[[nodiscard]] QResult<void> admit_edge(const BfsEdgeSpec& spec, JsonValue properties,
                                       const EdgeKey& edge, uint64_t edge_id, EntityId neighbour,
                                       NodeBfs& next, NodePredicateSet& predicates);

}  // namespace zorvial::engine
