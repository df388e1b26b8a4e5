// ExplainRun: what the run of an explained statement measured, as the engine's EXPLAIN runs
// fill it: the work counters summed over the pages (groups and membership_bytes keep the
// largest value a page reached, rows_written is not added), the rows answered and the pages
// run. Zeroed before the run.
#pragma once

#include "core/engine/src/query/api.h"

namespace zorvial::lang {

using ExplainRun = engine::ExplainTotals;

}  // namespace zorvial::lang
