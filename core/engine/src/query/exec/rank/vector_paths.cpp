/*
 * Matches a query's order and driver against the searches that pick their own rows, runs the one
 * that fits and turns its winners into a page. An empty optional means that no search ran, while a
 * filled one may still hold a search's error. The shortlist entry works on a cursor its caller has
 * already opened and ends in the walked form of emission.
 */
#include "core/engine/src/query/exec/rank/vector_paths.h"

#include "core/engine/src/query/exec/rank/approximate_page.h"
#include "core/engine/src/query/exec/rank/exact_vector_page.h"
#include "core/engine/src/query/exec/rank/filtered_shortlist.h"
#include "core/engine/src/query/exec/rank/page_emission.h"
#include "core/engine/src/query/exec/rank/ranking_callbacks.h"

namespace zorvial::engine {

namespace {

using OrderKind = QueryOrder::Kind;
using DriverKind = CandidateDriverKind;

QResult<QueryPage> emitted(RankingInputs& inputs, QResult<VectorWinners> found) {
  if (!found) return std::unexpected(std::move(found).error());
  return emit_ranked_page(inputs, std::move(found->winners), found->approximation);
}

}  // namespace

std::optional<QResult<QueryPage>> rank_vector_path(RankingInputs& inputs) {
  const PreparedQuery& query = inputs.query;
  const OrderKind order = query.order.kind();
  const DriverKind driver = query.driver.kind();
  // Filters leave one pairing open: an ExactVector order over an ExactVector driver is served
  // below when unfiltered, but answers none here as soon as one filter is present.
  if (!query.filters.empty()) {
    if (order != OrderKind::ApproximateVector || driver != DriverKind::QuantizedVector)
      return std::nullopt;
    const std::optional<MembershipPrefilter> prefilter = membership_prefilter(query);
    if (!prefilter) return std::nullopt;
    // The search gets a pointer into the local prefilter, which therefore has to live until the
    // call returns.
    return emitted(inputs, quantized_search_winners(inputs, &*prefilter));
  }
  if (order == OrderKind::ApproximateVector && driver == DriverKind::QuantizedVector)
    return emitted(inputs, quantized_search_winners(inputs, nullptr));
  if (order == OrderKind::ApproximateVector && driver == DriverKind::VamanaVector)
    return emitted(inputs, vamana_search_winners(inputs));
  if (order == OrderKind::ExactVector && driver == DriverKind::ExactVector)
    return emitted(inputs, exact_vector_winners(inputs));
  return std::nullopt;
}

QResult<QueryPage> rank_filtered_shortlist(RankingInputs& inputs, DriverCursor cursor,
                                           RowCursor rows, Winners winners) {
  // The winners are still empty here and are filled by this call, so they and the cursors are
  // moved on only afterwards.
  const std::optional<ApproximationReport> report =
      ZV_TRY(shortlist_and_rerank(inputs, cursor, rows, winners));
  return emit_walked_page(inputs, std::move(cursor), std::move(rows), std::move(winners), report);
}

}  // namespace zorvial::engine
