/*
 * Declines the vector path with an empty optional, which is distinct from an error, and answers
 * the filtered shortlist with Unsupported.
 */
#include "engine/query/rank/vector_paths.h"

namespace zorvial::engine {

std::optional<QResult<QueryPage>> rank_vector_path(RankingInputs&) { return std::nullopt; }

QResult<QueryPage> rank_filtered_shortlist(RankingInputs&, DriverCursor, RowCursor, Winners) {
  return std::unexpected(
      Error::unsupported("approximate vector order over this driver is not built yet"));
}

}  // namespace zorvial::engine
