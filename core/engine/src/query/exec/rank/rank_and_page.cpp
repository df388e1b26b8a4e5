#include "core/engine/src/query/exec/rank/rank_and_page.h"

#include <utility>

#include "core/engine/src/query/access/driver_open.h"
#include "core/engine/src/query/access/query_shape.h"
#include "core/engine/src/query/exec/rank/page_emission.h"
#include "core/engine/src/query/exec/rank/ranked_walk.h"
#include "core/engine/src/query/exec/rank/vector_paths.h"

namespace zorvial::engine {

namespace {

// What the driver's walk hands on with each candidate: the stored row when the page reads
// rows, the value keys and external keys the rank keys reuse, the reaching edges an Edge order
// or an edge projection reads.
CarryOptions carry_options(const RankingInputs& inputs, const WalkFlags& flags) {
  CarryOptions carry;
  carry.rows = (inputs.work_shape & kShapeRowsRead) != 0 || flags.keep_rows || flags.rows_first;
  carry.scalar_keys = true;
  carry.external_keys = (inputs.work_shape & kShapeDriverKeyOrder) != 0;
  carry.edges = (inputs.work_shape & kShapeCrossedEdgeRead) != 0;
  return carry;
}

}  // namespace

QResult<QueryPage> rank_and_page(RankingInputs& inputs) {
  if (std::optional<QResult<QueryPage>> page = rank_vector_path(inputs)) return std::move(*page);

  PreparedQuery& query = inputs.query;
  Database& db = *query.context;
  const WalkFlags flags = walk_flags(query, inputs.work_shape);
  // Built whole rather than member by member: assigning the optional resume key into a
  // default-made one draws a false -Wmaybe-uninitialized from GCC 12 in some unity batches.
  DriverOpenOptions options{
      .graph_results = inputs.frontiers,
      .carry = carry_options(inputs, flags),
      .resume = inputs.walk_order != WalkOrder::kNotDelivered ? inputs.resume : std::nullopt,
      .descending = inputs.scalar_descending,
      .ring = inputs.ring,
      .seen = {},
  };
  // Only a walk that delivers the order may skip what earlier pages delivered.
  if (inputs.walk_order == WalkOrder::kWinnerOrder) options.seen = query.page.seen;
  DriverCursor cursor = ZV_TRY(open_query_driver(query, std::move(options)));
  if (query.order.kind() == QueryOrder::Kind::ExactVector)
    cursor = ZV_TRY(prepare_exact_vector_walk(std::move(cursor), db));

  Winners winners;
  if (query.order.kind() == QueryOrder::Kind::ApproximateVector)
    return rank_filtered_shortlist(inputs, std::move(cursor), RowCursor(db, flags.sequential),
                                   std::move(winners));
  RowCursor rows(db, flags.sequential);
  ZV_TRY(walk_candidates(inputs, flags, cursor, rows, winners));
  return emit_walked_page(inputs, std::move(cursor), std::move(rows), std::move(winners),
                          std::nullopt);
}

}  // namespace zorvial::engine
