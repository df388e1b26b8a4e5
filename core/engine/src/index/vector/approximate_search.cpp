/*
 * Runs nearest-vector queries in two phases: a coarse search sized by ef collects candidates, and
 * a rerank cuts them down to k. Both run-time entries go through the same order of checks: numeric
 * bounds, the descriptor's family and state, the query's shape and norm, then a progress poll
 * before index data is read. That order decides which error a caller sees when several apply. The
 * plan-time check uses the cached descriptor and returns an owned copy of the query, while the
 * run-time entries read the descriptor anew.
 */
#include "core/engine/src/index/vector/approximate_search.h"

#include <cmath>

#include "core/engine/src/catalog/collections/index_record.h"
#include "core/engine/src/catalog/collections/index_registry.h"
#include "core/engine/src/index/vector/quantized_rerank.h"
#include "core/engine/src/index/vector/quantized_vector.h"
#include "core/engine/src/index/vector/vamana_records.h"
#include "core/engine/src/index/vector/vamana_rerank.h"
#include "core/engine/src/index/vector/vamana_search.h"

namespace zorvial::engine {

namespace {

// The rerank can return only what the coarse phase kept, so a k above ef could not be filled: k 10
// with ef 5 is refused, k 10 with ef 10 passes.
bool k_and_ef_in_range(uint64_t k, uint64_t ef) {
  return k >= 1 && k <= ef && ef <= kMaxApproximateEf;
}

// The query's squared norm once its shape is checked (2).
Result<double> checked_query_norm(std::span<const float> query, uint64_t dimension,
                                  VectorMetric metric) {
  if (query.size() != dimension) return std::unexpected(query_vector_shape_error());
  for (float lane : query) {
    // A NaN lane has to stop here: it would make the norm NaN, which the comparison with 0.0 below
    // does not catch.
    if (!std::isfinite(lane)) return std::unexpected(query_vector_shape_error());
  }
  double norm_sq = squared_norm(widen_lanes(query));
  // Cosine distance divides by the norm, and a zero vector has no direction to compare. Other
  // metrics accept it.
  if (metric == VectorMetric::Cosine && norm_sq == 0.0)
    return refuse("cosine query vector must have nonzero norm");
  return norm_sq;
}

// Comparing neighbours is enough to prove the list sorted and unique in one pass: sequences 4, 7,
// 7 fail at the third. An empty list passes.
Result<void> check_listed(std::span<const ListedCandidate> listed, CollectionId collection) {
  for (size_t at = 0; at < listed.size(); ++at) {
    if (listed[at].collection != collection ||
        (at > 0 && listed[at - 1].sequence >= listed[at].sequence))
      return refuse("filtered candidates must be same-collection, sorted and unique");
  }
  return {};
}

}  // namespace

std::string_view vector_index_format_name(VectorIndexFormat format) {
  return format == VectorIndexFormat::VamanaGraphV1 ? "VamanaGraphV1" : "SymmetricInt8ScanV1";
}

Error query_vector_shape_error() {
  return Error::invalid_input("query vector has wrong dimension or non-finite lane");
}

Result<uint64_t> vector_index_dimension(const IndexDescriptor& d) {
  if (d.family == IndexFamily::VamanaGraph) return vamana_dimension(d);
  ZV_TRY(check_quantized_vector_descriptor(d));
  return d.kind.dimension;
}

Result<PreparedApproximateOrder> check_approximate_vector_query(Database& db,
                                                                CollectionId collection,
                                                                IndexId index,
                                                                std::span<const float> query,
                                                                VectorMetric metric, uint64_t ef) {
  // Only ef is tested, as k is not known to this function; the run-time entries compare the two.
  if (ef < 1 || ef > kMaxApproximateEf) return refuse("approximate vector ef requires 1..=65536");
  IndexDescriptor d = ZV_TRY(cached_index_descriptor(db, index));
  if (d.collection != collection) return refuse("query index belongs to another collection");
  if (d.family != IndexFamily::QuantizedVector && d.family != IndexFamily::VamanaGraph)
    return refuse("query requires a quantized-vector or vamana-graph index");
  if (d.state != IndexState::Ready) return refuse("query index is not ready");
  uint64_t dimension = ZV_TRY(vector_index_dimension(d));
  double norm_sq = ZV_TRY(checked_query_norm(query, dimension, metric));
  // The query is copied because the span does not own its lanes, and the prepared order may
  // outlive the caller's buffer.
  return PreparedApproximateOrder{std::move(d), std::vector<float>(query.begin(), query.end()),
                                  norm_sq};
}

Result<ApproximateVectorResult> quantized_search_entry(
    Database& db, IndexId index, std::span<const float> query, VectorMetric metric, uint64_t k,
    uint64_t ef, CandidateRestriction restriction, const std::optional<VectorCandidate>& bound,
    uint64_t max_examined, uint64_t max_scored, WalkProgress& progress) {
  if (!k_and_ef_in_range(k, ef))
    return refuse("quantized vector search requires 1 <= k <= ef <= 65536");
  IndexDescriptor d = ZV_TRY(read_index_descriptor(db, index));
  if (d.family != IndexFamily::QuantizedVector)
    return refuse("index is not a quantized vector index");
  if (d.state != IndexState::Ready) return refuse("index is not ready");
  ZV_TRY(check_quantized_vector_descriptor(d));
  const uint64_t dimension = d.kind.dimension;
  const double norm_sq = ZV_TRY(checked_query_norm(query, dimension, metric));
  // get_if gives null when the restriction holds another alternative, so listed also selects the
  // path taken below.
  const auto* listed = std::get_if<std::span<const ListedCandidate>>(&restriction);
  if (listed) ZV_TRY(check_listed(*listed, d.collection));
  ZV_TRY(progress.poll());

  QuantizedShortlist shortlist(ef);
  auto widened = QuantizedQuery::from(query);
  if (!widened) return std::unexpected(query_vector_shape_error());
  uint64_t examined = 0;
  // Listed candidates are shortlisted directly, without the index scan, and only max_examined
  // limits them. The scan takes both limits and an optional filter, null when the restriction
  // carries none. Both paths fill the same shortlist, so the rerank below does not depend on which
  // one ran.
  if (listed) {
    ZV_TRY(shortlist_listed_candidates(db, d, *listed, query, metric, shortlist, progress,
                                       max_examined, examined));
  } else {
    const auto* filter = std::get_if<const CandidateFilter*>(&restriction);
    QuantizedScan scan(d.id, d.collection, dimension, *widened, metric, shortlist, progress,
                       QuantizedScanLimits{max_examined, max_scored}, filter ? *filter : nullptr);
    ZV_TRY(run_quantized_scan(db, d.id, scan));
    // On this path the reported figure is the number of entries scored.
    examined = scan.scored();
  }
  // The size is read before take() hands the shortlist's contents to the rerank.
  const uint64_t reranked = shortlist.size();
  // The rerank gets the caller's query and the norm computed from it, not the widened form used by
  // the scan. The bound and k are applied here, so the result may hold fewer rows than were
  // reranked.
  std::vector<VectorCandidate> candidates = ZV_TRY(rerank_quantized_shortlist(
      db, d, shortlist.take(), query, metric, k, bound, progress, norm_sq));
  return ApproximateVectorResult{std::move(candidates), ef, examined, reranked,
                                 VectorIndexFormat::SymmetricInt8ScanV1};
}

Result<ApproximateVectorResult> vamana_search_entry(Database& db, IndexId index,
                                                    std::span<const float> query,
                                                    VectorMetric metric, uint64_t k, uint64_t ef,
                                                    const std::optional<VectorCandidate>& bound,
                                                    uint64_t max_examined, WalkProgress& progress) {
  if (!k_and_ef_in_range(k, ef))
    return refuse("vamana graph search requires 1 <= k <= ef <= 65536");
  IndexDescriptor d = ZV_TRY(read_index_descriptor(db, index));
  if (d.family != IndexFamily::VamanaGraph) return refuse("index is not a vamana graph index");
  if (d.state != IndexState::Ready) return refuse("index is not ready");
  const uint64_t dimension = ZV_TRY(vamana_dimension(d));
  const double norm_sq = ZV_TRY(checked_query_norm(query, dimension, metric));
  ZV_TRY(progress.poll());

  ApproximateVectorResult answer{{}, ef, 0, 0, VectorIndexFormat::VamanaGraphV1};
  const VamanaGraphHeader header = ZV_TRY(read_vamana_header(db, d.id));
  // A graph without an entry node or without nodes has nowhere to start. That is a successful
  // empty answer with zero counts, not an error.
  if (header.entry == 0 || header.count == 0) return answer;
  auto widened = QuantizedQuery::from(query);
  if (!widened) return std::unexpected(query_vector_shape_error());
  VamanaSearchQuery search;
  search.dimension = dimension;
  search.lanes = widened->lanes;
  search.norm_sq = widened->norm_sq;
  search.metric = metric;
  search.entry = header.entry;
  // The search list is ef rather than k, which leaves the rerank spare candidates to reorder.
  search.search_list = ef;
  search.max_examined = max_examined;
  VamanaSearchResult found = ZV_TRY(vamana_search(db, d.id, search, progress));
  answer.examined = found.examined;
  // Counted before the rerank applies the bound and k: 100 results with k 10 report 100 here and
  // at most 10 candidates.
  answer.reranked = found.results.size();
  answer.candidates = ZV_TRY(
      rerank_vamana_results(db, d, found.results, query, norm_sq, metric, k, bound, progress));
  return answer;
}

}  // namespace zorvial::engine
