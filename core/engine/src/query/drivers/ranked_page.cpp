/*
 * Answers every call with an InvalidInput error and touches none of its arguments.
 */
#include "engine/query/drivers/ranked_page.h"

namespace zorvial::engine {

QResult<QueryPage> run_ranked_page(PreparedQuery&, const PageBounds&, BudgetMeter&) {
  return std::unexpected(QueryError(Error::invalid_input("ranked pages are not built yet")));
}

}  // namespace zorvial::engine
