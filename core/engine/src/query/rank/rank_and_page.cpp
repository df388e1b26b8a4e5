/*
 * Answers a ranked query with an Unsupported error, leaving its inputs untouched.
 */
#include "engine/query/rank/rank_and_page.h"

namespace zorvial::engine {

QResult<QueryPage> rank_and_page(RankingInputs&) {
  return std::unexpected(Error::unsupported("ranked execution is not built yet"));
}

}  // namespace zorvial::engine
