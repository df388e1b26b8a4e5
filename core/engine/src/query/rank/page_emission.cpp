/*
 * Both entry points answer with an Unsupported error and read none of their arguments. The cursors
 * and winners they take by value end with the call.
 */
#include "engine/query/rank/page_emission.h"

namespace zorvial::engine {

QResult<QueryPage> emit_ranked_page(RankingInputs&, Winners, std::optional<ApproximationReport>) {
  return std::unexpected(Error::unsupported("ranked page emission is not built yet"));
}

QResult<QueryPage> emit_walked_page(RankingInputs&, DriverCursor, RowCursor, Winners,
                                    std::optional<ApproximationReport>) {
  return std::unexpected(Error::unsupported("ranked page emission is not built yet"));
}

}  // namespace zorvial::engine
