// The vector search paths of a ranked page: the orders whose own index search chooses the rows
// (an unfiltered exact vector walk, the quantized and Vamana searches, the quantized search
// under built membership sets), and the shortlist of an approximate order over another driver.
// Both rerank exactly from the stored vectors and end in page emission (page_emission.h).
#pragma once

#include <optional>

#include "core/engine/src/base/error.h"
#include "core/engine/src/query/access/driver_cursor.h"
#include "core/engine/src/query/exec/page/query_page.h"
#include "core/engine/src/query/exec/rank/rank_and_page.h"
#include "core/engine/src/query/exec/rank/winners.h"
#include "core/engine/src/query/reads/row_fetch.h"

namespace zorvial::engine {

// The page of a query that a vector path serves, or none when its order, driver and filters
// name no vector path, so that the driver is opened and walked. Errors: Corrupt "quantized
// vector descriptor family/kind", "vamana graph descriptor family/kind", "exact vector
// descriptor family/kind", "vector page cursor is not a score"; the searches' and page
// emission's.
[[nodiscard]] std::optional<QResult<QueryPage>> rank_vector_path(RankingInputs& inputs);

// The page of an ApproximateVector order over another driver: the opened driver's admitted
// candidates shortlisted and reranked exactly. Takes over the opened cursor, the row reader
// and the (empty) winners. Errors: the walk's, the rerank's and page emission's.
[[nodiscard]] QResult<QueryPage> rank_filtered_shortlist(RankingInputs& inputs, DriverCursor cursor,
                                                         RowCursor rows, Winners winners);

}  // namespace zorvial::engine
