// The walk of a geometry index's cell postings over a list of cell ranges (Geometry): each row
// whose geometry box meets the query box (the f32 pre-test; the geometry filter itself stays
// with the residual filters) is yielded once, at the first of its postings that passes.
//
// Cell posting: '|' ord(index) | level u8 | Hilbert value u32 BE | ord(sequence), value the
// geometry's f32 box (geometry_posting.h). Ranges are walked in list order (by level, then by
// lo), each with one seek; a range ends at a key that leaves the prefix, or at a posting of
// another level or past its hi, which is decoded first. Every read costs one meter step and one
// spatial_postings unit.
//
// Once across pages: `seen` holds every row already yielded, and the prepared query keeps it
// between pages (geometry_seen_for_resume), so a row whose cells lie on both sides of a page's
// resume position does not come again on the resumed page.
#pragma once

#include <optional>
#include <unordered_set>

#include "core/engine/src/base/error.h"
#include "core/engine/src/budget/budget.h"
#include "core/engine/src/query/access/driver_walk.h"
#include "core/engine/src/query/model/candidate.h"
#include "core/engine/src/query/model/rank_key.h"

namespace zorvial::engine {

// One Geometry step. Errors: the meter's; the seek's and the cursor's; Corrupt from
// decode_geometry_posting.
[[nodiscard]] QResult<std::optional<Candidate>> geometry_walk_step(GeometryWalk& walk,
                                                                   BudgetMeter& meter);

// The rows a page's walk leaves for the next page to skip, taken out of the walk: the rows it
// was handed and those it yielded at or before the page's last row `resume` (level, Hilbert
// value, collection, sequence). A row yielded after `resume` was not delivered yet, so it is
// dropped from the set and the resumed walk yields it again.
std::unordered_set<uint64_t> geometry_seen_for_resume(GeometryWalk& walk, const ResumeKey& resume);

}  // namespace zorvial::engine
