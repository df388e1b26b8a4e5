// The pool line of an EXPLAIN text: "pool accesses (process total): {}", the buffer pool's
// running count of page accesses (hits plus misses), never reset per statement. A poisoned
// store does not hand out its pool's counters, so the line is then left out.
#pragma once

#include <string>

#include "core/engine/src/catalog/collections/database.h"

namespace zorvial::lang {

// The line with its line feed, or "" when the store is poisoned. Read once, after the run.
std::string explain_pool_line(engine::Database& db);

}  // namespace zorvial::lang
