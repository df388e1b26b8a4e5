// This folder: the driver walks, the candidate sources of every index kind.
//   driver_cursor.h (this file): the loop that steps them; driver_walk.h: the state of one open
//     walk; driver_open.h: the opening of a prepared driver into its walk, with the walks' start,
//     end and resume keys (walk_keys.h) and the test of whether a walk delivers the query's order
//     (walk_order.h); query_shape.h: the prepared-query shape tests;
//   scalar_walk.h: the scalar and external-key walks; point_walk.h, geometry_walk.h: the point and
//     geometry posting walks, with the geometry posting reader (geometry_posting.h: the checked
//     decode of a cell posting and the f32 box pre-test); ring_walk.h: the nearest ring walk, with
//     its candidate sort (scored_buffer.h);
//   text_merge_walk.h: the merge of a text query's posting streams; vector_walk.h: the walks of the
//     exact, quantized and Vamana vector indexes.
//
// DriverCursor: one open driver walk and the loop that advances it, one candidate per call.
//
// A step reads the walk's source until it has one candidate, the source is over, or something
// fails, and charges the caller's meter before every source entry it reads (one meter step,
// then one unit of the walk's counter), including entries it passes over and the read that
// finds the end. Counters by alternative: Entities primary_reads; Membership none per entry
// (one meter step per call, and a bitmap scan one more step and one `candidates` unit per
// 32768 positions tested); Scalar scalar_postings; Keys key_postings; Spatial, Geometry and
// Nearest spatial_postings; Text text_postings; the vector walks vector_locators; Graph
// nothing (the traversal was charged when it ran).
//
// Errors are QueryErrors: the meter's Cancelled and BudgetExceeded as they are; a kernel error
// of a read as Database(Kernel) (Database(Unsupported) for UnsupportedFormat); a decoder's or
// the walk's Corrupt as Database.
//
// Entities, Membership and Graph step here; Scalar and Keys in scalar_walk, Spatial in
// point_walk, Geometry in geometry_walk, Nearest in ring_walk, Text in text_merge_walk, and
// ExactVector, QuantizedVector and VamanaVector in vector_walk.
//
// Ownership: the caller that opened the cursor owns it, steps it on its own thread, and
// destroys it after the end or an error (never stepping it again after an error).
#pragma once

#include <optional>

#include "core/engine/src/base/error.h"
#include "core/engine/src/budget/budget.h"
#include "core/engine/src/query/access/driver_walk.h"
#include "core/engine/src/query/model/candidate.h"

namespace zorvial::engine {

// The kind name of a walk alternative ("Entities", "ExactVector").
const char* driver_walk_name(const DriverWalk& walk);

class DriverCursor {
 public:
  explicit DriverCursor(DriverWalk walk) : walk_(std::move(walk)) {}

  // The next candidate, or none at the end of the walk. Errors: see the file comment; for
  // Entities Corrupt "entity identity" (a row key whose sequence is 0 or is followed by
  // bytes) and decode_ord_u64's texts; for Membership Corrupt "a boolean driver walked a
  // membership set that was never built" (which also ends the walk).
  [[nodiscard]] QResult<std::optional<Candidate>> next_candidate(BudgetMeter& meter);

  const DriverWalk& walk() const { return walk_; }
  DriverWalk& walk() { return walk_; }

 private:
  DriverWalk walk_;
};

}  // namespace zorvial::engine
