// A page served from the winners an earlier page kept (PageState::carried), without driving a
// candidate, walking a traversal or ranking.
#pragma once

#include <cstdint>

#include "core/engine/src/base/error.h"
#include "core/engine/src/budget/budget.h"
#include "core/engine/src/query/exec/page/query_page.h"
#include "core/engine/src/query/model/prepared_query.h"

namespace zorvial::engine {

// The next min(carried, page_size) carried winners as the page; it is done when none remain
// and the walk that kept them had reached its end (source_open unset). On failure the carried
// winners are as before the call.
// REQUIRES: carried is not empty; page_size >= 1.
// Errors: assemble_page's; finish_page's.
[[nodiscard]] QResult<QueryPage> serve_carried_page(PreparedQuery& query, uint64_t page_size,
                                                    BudgetMeter& meter);

}  // namespace zorvial::engine
