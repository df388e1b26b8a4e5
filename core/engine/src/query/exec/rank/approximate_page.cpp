/*
 * Runs an index's own approximate search for one page and turns its answer into Distance winners
 * with a report. Both entry points take the same path: read the dimension from a checked
 * descriptor, turn the resume key into a bound, build a budget hook, run the search inside settle,
 * and pass the result to searched_winners. The meter in RankingInputs is the state they share: the
 * hook is built over it for the search, and the rerank charges are made on it afterwards, so the
 * order of these steps matters.
 */
#include "core/engine/src/query/exec/rank/approximate_page.h"

#include <algorithm>

#include "core/engine/src/index/vector/approximate_search.h"
#include "core/engine/src/index/vector/quantized_vector.h"
#include "core/engine/src/index/vector/vamana_records.h"
#include "core/engine/src/query/access/query_shape.h"
#include "core/engine/src/query/exec/rank/search_allowances.h"

namespace zorvial::engine {

namespace {

// The resume point of a search page: none on the first page, the last row's distance after
// one; a Missing resume key is not a position a search can continue from.
QResult<std::optional<VectorCandidate>> search_resume(const PreparedQuery& query) {
  const ResumeScore resume = ZV_TRY(resume_score(query));
  if (std::holds_alternative<ResumeScore::FirstPage>(resume.data)) return std::nullopt;
  const auto* score = std::get_if<ResumeScore::Score>(&resume.data);
  if (!score)
    return std::unexpected(QueryError(Error::corrupt("vector page cursor is not a score")));
  // The entity travels with the score because a distance alone could not separate rows that tie at
  // the page edge.
  return VectorCandidate{EntityId{score->collection, score->sequence}, score->score};
}

// A keep_bound of 0 still asks for one row, and ef caps the rest: with ef 20, a keep_bound of 50
// gives 20, 8 gives 8 and 0 gives 1.
uint64_t search_k(const RankingInputs& inputs, uint64_t ef) {
  return std::min(std::max<uint64_t>(inputs.keep_bound, 1), ef);
}

// The rows the search reranked, charged, then its candidates as Distance winners in its order.
QResult<VectorWinners> searched_winners(BudgetMeter& meter, uint64_t dimension,
                                        const ApproximateVectorResult& searched) {
  // The search is already done when these charges are made, yet a refusal here still fails the
  // page and its candidates are dropped.
  ZV_TRY(meter.charge(BudgetResource::VectorSidecars, searched.reranked));
  uint64_t lanes = 0;
  // 40 reranked rows of dimension 384 charge 15360 lanes. A product beyond 64 bits is charged as
  // UINT64_MAX, since a wrapped product could pass as a small charge.
  if (__builtin_mul_overflow(searched.reranked, dimension, &lanes)) lanes = UINT64_MAX;
  ZV_TRY(meter.charge(BudgetResource::VectorLanes, lanes));
  VectorWinners out;
  const uint64_t reserve = std::max<uint64_t>(searched.candidates.size(), 1);
  for (const VectorCandidate& candidate : searched.candidates)
    out.winners.push(reserve, distance_winner(candidate));
  // The counts are the search's own, not the number of winners pushed. Any format other than
  // VamanaGraphV1 is reported as the int8 scan.
  out.approximation = ApproximationReport{searched.format == VectorIndexFormat::VamanaGraphV1
                                              ? ApproximationReport::Algorithm::VamanaGraphV1
                                              : ApproximationReport::Algorithm::SymmetricInt8ScanV1,
                                          searched.ef, searched.examined, searched.reranked};
  return out;
}

}  // namespace

QResult<VectorWinners> quantized_search_winners(RankingInputs& inputs,
                                                const MembershipPrefilter* prefilter) {
  const PreparedQuery& query = inputs.query;
  const auto& order = std::get<QueryOrder::ApproximateVector>(query.order.data);
  ZV_TRY(check_quantized_vector_descriptor(order.index));
  const std::optional<VectorCandidate> bound = ZV_TRY(search_resume(query));
  const uint64_t dimension = order.index.kind.dimension;
  // Taken from the meter before the search charges anything, so the limits reflect the budget as
  // it stands when the search starts.
  const QuantizedScanLimits allowances =
      quantized_search_allowances(inputs.meter, dimension, prefilter != nullptr);
  const uint64_t k = search_k(inputs, order.ef);
  const VectorMetric metric = order.metric;
  ApproximateVectorResult searched;
  // The filter argument accepts either a CandidateFilter pointer or std::monostate for no filter,
  // hence the cast to the base pointer. Each branch has its own hook type, so the search call is
  // written out twice.
  if (prefilter) {
    PrefilterBudgetHook hook(inputs.meter, dimension);
    // The search is settle's argument, so it has finished before settle looks for a refusal that
    // the hook parked.
    searched = ZV_TRY(hook.settle(
        quantized_search_entry(*query.context, order.index.id, order.query, metric, k, order.ef,
                               static_cast<const CandidateFilter*>(prefilter), bound,
                               allowances.max_examined, allowances.max_scored, hook)));
  } else {
    SearchBudgetHook hook(inputs.meter, dimension, BudgetResource::VectorLocators);
    searched = ZV_TRY(hook.settle(quantized_search_entry(
        *query.context, order.index.id, order.query, metric, k, order.ef, std::monostate{}, bound,
        allowances.max_examined, allowances.max_scored, hook)));
  }
  return searched_winners(inputs.meter, dimension, searched);
}

QResult<VectorWinners> vamana_search_winners(RankingInputs& inputs) {
  const PreparedQuery& query = inputs.query;
  const auto& order = std::get<QueryOrder::ApproximateVector>(query.order.data);
  // Fails on a descriptor of the wrong family or kind, so this is the descriptor check as well as
  // the read of the dimension.
  const uint64_t dimension = ZV_TRY(vamana_dimension(order.index));
  const std::optional<VectorCandidate> bound = ZV_TRY(search_resume(query));
  SearchBudgetHook hook(inputs.meter, dimension, BudgetResource::VectorLocators);
  const ApproximateVectorResult searched = ZV_TRY(hook.settle(vamana_search_entry(
      *query.context, order.index.id, order.query, order.metric, search_k(inputs, order.ef),
      order.ef, bound, vamana_search_allowance(inputs.meter, dimension), hook)));
  return searched_winners(inputs.meter, dimension, searched);
}

}  // namespace zorvial::engine
