// The spatial point leaf of a membership build: the set of the rows whose indexed point
// satisfies a point filter exactly, from a walk of the filter's Hilbert cover over the index's
// point postings.
//
// Terms. A point posting is 't' ord(index) hilbert(u32 big-endian) ord(sequence) with a 16-byte
// value (f64 longitude, f64 latitude, little-endian); the postings of one index sort by Hilbert
// position, then sequence. The cover is radius_cell_ranges' list of at most 64 ranges; each is
// walked from a seek to its lo until a key past its hi or outside the index.
//
// Invariants: (1) every position of a range's walk, the one that ends it included, costs two
// meter steps and one unit of spatial_postings, charged before the entry is read; postings
// that fail the exact test are charged like those that pass; (2) a point passes with every
// bound inclusive, and +-180 is one meridian; (3) the sequences are gathered as
// MembershipGather holds them, switching to the bitmap of the index's collection or giving up
// with Overflow; (4) the cursor and the partial set are released on every outcome.
#pragma once

#include "core/engine/src/base/error.h"
#include "core/engine/src/budget/budget.h"
#include "core/engine/src/catalog/collections/database.h"
#include "core/engine/src/query/model/query_filter.h"
#include "core/engine/src/query/sets/membership_set.h"
#include "core/engine/src/schema/index_descriptor.h"

namespace zorvial::engine {

// Whether the point (lon, lat) passes `filter`: a Radius when its geodesic distance from the
// centre is at most the radius (a NaN distance fails); a Bbox when south <= lat <= north and
// the longitude lies in [west, east], or for a crossing box (west > east) at or past west or
// at or before east. Longitude 180 passes a box whose west is -180, -180 one whose east is 180.
bool point_passes_filter(const PointFilter& filter, double lon, double lat);

// The membership set of `filter` over the postings of the point `index`: Sorted, Bitmap of the
// index's collection's span, or Overflow. The span is read before the first seek; an index
// whose own tree has no root yet gives what was gathered (an empty Sorted set). The caller
// charges the result's bytes.
// Errors: InvalidInput with radius_bbox's message; the span read's; the seek's (Failed for a
// poisoned handle, Kernel StorePoisoned, the tree's kernel error); Cancelled and BudgetExceeded
// (spatial_postings, the deadline) from the meter; Kernel or Unsupported from the cursor;
// Corrupt "spatial point posting key", decode_point_posting's texts, "membership posting
// sequence is zero", "membership posting sequence past the collection span".
[[nodiscard]] QResult<MembershipSet> spatial_point_membership(Database& db,
                                                              const IndexDescriptor& index,
                                                              const PointFilter& filter,
                                                              BudgetMeter& meter);

}  // namespace zorvial::engine
