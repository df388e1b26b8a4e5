// The page every member of candidate driving runs once its interrupt, budget and page cap are
// settled.
#pragma once

#include <cstdint>

#include "core/engine/src/base/error.h"
#include "core/engine/src/budget/budget.h"
#include "core/engine/src/query/exec/page/query_page.h"
#include "core/engine/src/query/model/prepared_query.h"

namespace zorvial::engine {

// Bounds (remaining 0: the empty done page, no meter, no step), the page's meter and its
// first step, the membership build, then the carried winners or a ranked page.
// REQUIRES: page_cap >= 1.
[[nodiscard]] QResult<QueryPage> drive_page(PreparedQuery& query, const QueryBudget& budget,
                                            const Interrupt* interrupt, uint64_t page_cap);

}  // namespace zorvial::engine
