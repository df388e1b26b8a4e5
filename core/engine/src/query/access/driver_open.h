// Driver opening: a prepared driver (DriverPlan) turned into the DriverCursor that the cursor
// loop steps. Opening decides which stretch of which keyspace the walk covers: the key prefix
// every walked key carries, the key at which the walk starts (for a descending scalar walk,
// the key below which it starts), where a continued query resumes, and it places the walk's
// B-tree cursor. It checks that what the plan points to exists (a membership set, a graph
// result, a ring walk). It reads no candidate.
//
// Keyspaces, with the prefix built at open:
//   rows             '@' ord(collection)       then ord(sequence)
//   external keys    0x20 ord(collection)      then the external key's bytes
//   scalar postings  'p' ord(index)            then the value key and ord(sequence)
//   point postings   't' ord(index)            then the Hilbert value (4 bytes) and ord(sequence)
//   geometry cells   '|' ord(index)            then level, Hilbert value and ord(sequence)
//   exact locators   's' ord(index)            then ord(sequence)
//   quantized        'y' ord(index)            then ord(sequence)
//   Vamana nodes     '}' ord(index)            then ord(node id); node 0 is the header
//
// Resume: a continued query's walk restarts at (not after) the resumed row where it can name
// it, from the last delivered row and its rank key: Entities at the row's key; Membership at
// the first member not below its sequence; Graph after it in (collection, sequence) order;
// Scalar at the posting of its value key (or, for Eq, of the Eq key) and sequence, a
// descending walk below the end of its value's group; Keys at its external key; Spatial and
// Geometry at the first range holding or following its cell; Nearest through the ring walk's
// resume_after; Text streams sought at its sequence when that is 2 or more. A resume position
// cuts the walk by the resumed row, so it is sound only when the walk's order is the query's
// rank order (open_query_driver checks it).
//
// Errors, every one leaving nothing open: the seeks' Failed (a poisoned handle),
// Kernel(StorePoisoned) (a poisoned store), Kernel or Unsupported of the tree; Corrupt "boolean
// driver names no filter position", "a boolean driver opened before its membership set was
// built", "missing prepared graph result", "nearest walk missing from prepared query",
// "vamana graph descriptor family/kind".
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <unordered_set>

#include "core/engine/src/base/error.h"
#include "core/engine/src/catalog/collections/database.h"
#include "core/engine/src/query/access/driver_cursor.h"
#include "core/engine/src/query/model/driver_plan.h"
#include "core/engine/src/query/model/prepared_query.h"
#include "core/engine/src/query/model/rank_key.h"
#include "core/engine/src/query/model/ring_search.h"
#include "core/engine/src/query/model/traversal_nodes.h"
#include "core/engine/src/query/sets/membership_set.h"

namespace zorvial::engine {

// Whether a walk hands the bytes it read on with each candidate: the stored row (Entities),
// the value key (Scalar), the external key (Keys), the reaching edge's document (Graph).
struct CarryOptions {
  bool rows = false;
  bool scalar_keys = false;
  bool external_keys = false;
  bool edges = false;
};

// What a walk is opened with besides its plan.
struct DriverOpenOptions {
  // One slot per filter position: the rows a traversal filter reached, absent elsewhere.
  std::span<const std::optional<TraversalNodes>> graph_results;
  CarryOptions carry;
  std::optional<ResumeKey> resume;    // the previous page's last row
  bool descending = false;            // a Scalar walk from the top of its range down
  RingSearch* ring = nullptr;         // the Nearest walk's state, lent for the walk's life
  std::unordered_set<uint64_t> seen;  // handed to a Geometry walk, discarded by the others
};

// The walk of `plan` over the collection's data as `db` reads it, with one membership slot per
// filter position. Errors: the file comment's.
[[nodiscard]] QResult<DriverCursor> open_candidate_driver(Database& db, CollectionId collection,
                                                          const DriverPlan& plan,
                                                          std::span<const MembershipState> slots,
                                                          DriverOpenOptions options);

// The walk of a prepared query's driver (its reading context, collection, plan and membership
// slots). REQUIRES: options.resume is absent unless the driver's walk delivers the query's
// order (order_walk_direction is not kNotDelivered); a resume position handed to any other walk
// would cut it by a row of another order, so a breach panics. Errors: open_candidate_driver's.
[[nodiscard]] QResult<DriverCursor> open_query_driver(const PreparedQuery& query,
                                                      DriverOpenOptions options);

// Whether rows of the collection may lack the exact vector index's field: false only when the
// collection's layout declares the field and a NOT NULL rule names it. Errors: those of the
// catalog entry and the layout.
[[nodiscard]] QResult<bool> vector_field_may_be_absent(Database& db, const IndexDescriptor& index);

// Prepares an ExactVector walk of a query ordered by exact vector distance to deliver the rows
// that hold no vector too: when their field may be absent, attaches a cursor over the
// collection's rows and a second one over the locators (VectorlessRows), which the walk merges
// after its locators. Any other walk, or one whose field is NOT NULL, comes back unchanged.
// Errors: vector_field_may_be_absent's and the seeks'; the cursor is released on an error.
[[nodiscard]] QResult<DriverCursor> prepare_exact_vector_walk(DriverCursor cursor, Database& db);

}  // namespace zorvial::engine
