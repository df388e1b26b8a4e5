// The walk of a point index's postings over a list of Hilbert ranges (Spatial), testing each
// point against the query's point filter, and the range entry that it shares with the
// geometry cell walk.
//
// Point posting: 't' ord(index) | Hilbert value u32 BE | ord(sequence), value the point's
// longitude and latitude (little-endian f64). Ranges are walked in list order, each with one
// seek and forward reads until a key leaves the prefix or passes the range's hi; the Hilbert
// value is read from the key before the posting is decoded. Every read costs one meter step
// and one spatial_postings unit, the read that ends a range included.
//
// Point tests: a Bbox passes a point inside it, edges included; west > east crosses the
// antimeridian, and longitudes 180 and -180 name one meridian. A Radius passes a point whose
// geodesic distance from the centre is at most the radius.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/engine/src/base/error.h"
#include "core/engine/src/budget/budget.h"
#include "core/engine/src/query/access/driver_walk.h"
#include "core/engine/src/query/model/candidate.h"

namespace zorvial::engine {

// The big-endian u32 at the front of `bytes` (at least 4 bytes), and its append to a key.
uint32_t read_be32(kernel::Bytes bytes);
void append_be32(std::vector<uint8_t>& key, uint32_t value);

// Opens the cursor of a range at `start_key` when present (which is then consumed), else at
// `range_key`. None when the index keeps a tree of its own that was never created: the walk is
// then over. Errors: the seek's.
[[nodiscard]] QResult<std::optional<TxCursor>> enter_posting_range(
    Database& db, const IndexDescriptor& index, std::optional<std::vector<uint8_t>>& start_key,
    const std::vector<uint8_t>& range_key);

// Whether a point passes a point filter. Errors: Corrupt "radius must be finite", "radius must
// be non-negative".
[[nodiscard]] Result<bool> point_passes(const PointFilter& filter, double lon, double lat);

// One Spatial step. Errors: the meter's; the seek's and the cursor's; Corrupt "spatial point
// posting key" (fewer than 4 bytes after the prefix), decode_point_posting's texts and
// point_passes'.
[[nodiscard]] QResult<std::optional<Candidate>> spatial_walk_step(SpatialWalk& walk,
                                                                  BudgetMeter& meter);

}  // namespace zorvial::engine
