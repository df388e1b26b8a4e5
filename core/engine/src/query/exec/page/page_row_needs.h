// Two plan tests that tell page assembly what it must read of each winner's stored row. Both
// are pure scans of the prepared query: no reads, no budget.
#pragma once

#include "core/engine/src/query/model/prepared_query.h"

namespace zorvial::engine {

// True when a residual filter other than the one the driver answers itself is tested against
// the stored row, so that the candidate stage reads each candidate's row. A Text filter with
// an authoritative re-check and a Geometry filter count even at the driver's own position.
// Panics when the membership slots are fewer than a Scalar or Point filter's position needs.
bool page_needs_rows(const PreparedQuery& query);

// True when the page projects nothing and neither needs nor checks stored rows, so that
// assembly reads no row at all.
bool page_reads_no_rows(const PreparedQuery& query);

}  // namespace zorvial::engine
