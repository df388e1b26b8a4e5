// The nearest-first walk around a centre over a point index (Nearest): rings of growing radius,
// each reading the point postings of the Hilbert ranges that no earlier ring or the seed read,
// measuring each point once and releasing, sorted, those within the ring's radius. The state
// is the prepared query's RingSearch, so a later page continues the same search.
//
// A step yields the next released candidate; when none is left and the search is not
// exhausted it chooses a radius (the seed's on the first ring, the same one again after a
// failed ring, else the grown one) and scans one more ring, as many as it takes to release a
// candidate. The seed reads at least 32 postings on each side of the centre's Hilbert value,
// whole Hilbert values at a time. Growth at least doubles the radius and at most quadruples it
// while the filters admit what they test; rejections raise both (ring_growth). The ring that
// reaches the whole world, or the absorbed bound, is the last.
//
// Every posting counted costs one meter step and one spatial_postings unit; a range's ending
// entry costs nothing. A failed seed or ring changes nothing but the radius chosen for it.
// With Z7_DEBUG_RING set to valid UTF-8, each ring writes "radius={} outer_len={}
// ring_len={}" to standard error.
#pragma once

#include <optional>

#include "core/engine/src/base/error.h"
#include "core/engine/src/budget/budget.h"
#include "core/engine/src/query/access/driver_walk.h"
#include "core/engine/src/query/model/candidate.h"

namespace zorvial::engine {

// One Nearest step. Errors: the meter's; the seeks' and the cursors'; Corrupt "spatial point
// posting key" and decode_point_posting's texts; Kernel ResourceLimit "spatial max_examined
// exceeded" when the search would count more than max_examined postings.
[[nodiscard]] QResult<std::optional<Candidate>> nearest_walk_step(NearestWalk& walk,
                                                                  BudgetMeter& meter);

// The radius of the ring after one at `search.ring_radius`: the density estimate of a disc
// holding the wanted count (the row limit plus 2, raised by the filters' rejection rate once
// that many were tested), at least twice the radius, at most the cap, never past the bound.
double ring_growth(const RingSearch& search);

}  // namespace zorvial::engine
