// The approximate vector search entries: the plan-time check of an approximate vector order
// (the k rows nearest to a query through a quantized or Vamana index with a candidate bound
// ef), and the two entries its ranking executor calls when the query runs. Each entry repeats
// every check against the index descriptor as it is when the query runs, so a plan that
// outlived a catalog change fails cleanly, and answers only a ready index: never a partial
// answer from a build in progress.
//
// (1) 1 <= k <= ef <= 65536 at run time; 1 <= ef <= 65536 at plan time.
// (2) The query must have the index's dimension of finite lanes; its squared norm is summed
//     from the query itself in lane order, and a Cosine query needs a nonzero one.
// (3) The approximate phase (a quantized shortlist or the graph search) hands its candidates
//     to an exact rerank from the stored vectors, which decides the answer; a continuation
//     bound keeps only rows strictly after the previous page's last one.
// (4) progress (walk_progress.h) is polled before any entry is read; its failure stops the
//     search, and the caller keeps the cause.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/engine/src/base/error.h"
#include "core/engine/src/base/ids.h"
#include "core/engine/src/catalog/collections/database.h"
#include "core/engine/src/index/vector/quantized_shortlist.h"
#include "core/engine/src/index/vector/vector_metric.h"
#include "core/engine/src/index/vector/walk_progress.h"
#include "core/engine/src/schema/index_descriptor.h"

namespace zorvial::engine {

inline constexpr uint64_t kMaxApproximateEf = 65536;

enum class VectorIndexFormat : uint8_t { SymmetricInt8ScanV1, VamanaGraphV1 };
// "SymmetricInt8ScanV1" or "VamanaGraphV1", as plan explanations name them.
std::string_view vector_index_format_name(VectorIndexFormat format);

struct ApproximateVectorResult {
  std::vector<VectorCandidate> candidates;  // nearest first, at most k
  uint64_t ef = 0;
  uint64_t examined = 0;
  uint64_t reranked = 0;  // candidates handed to the exact rerank
  VectorIndexFormat format = VectorIndexFormat::SymmetricInt8ScanV1;
};

struct PreparedApproximateOrder {
  IndexDescriptor index;
  std::vector<float> query;
  double query_norm_sq = 0.0;
};

// InvalidInput "query vector has wrong dimension or non-finite lane".
Error query_vector_shape_error();

// Checks an approximate order at plan time. Errors, the first failing check deciding:
// InvalidInput "approximate vector ef requires 1..=65536"; cached_index_descriptor's;
// InvalidInput "query index belongs to another collection", "query requires a quantized-vector
// or vamana-graph index", "query index is not ready"; Corrupt "vamana graph descriptor
// family/kind" or "quantized vector descriptor family/kind"; query_vector_shape_error;
// InvalidInput "cosine query vector must have nonzero norm".
[[nodiscard]] Result<PreparedApproximateOrder> check_approximate_vector_query(
    Database& db, CollectionId collection, IndexId index, std::span<const float> query,
    VectorMetric metric, uint64_t ef);

// The dimension of an approximate index. Errors (Corrupt): "vamana graph descriptor
// family/kind" for a Vamana descriptor of another kind or dimension, "quantized vector
// descriptor family/kind" for every other descriptor that is not a valid quantized one.
[[nodiscard]] Result<uint64_t> vector_index_dimension(const IndexDescriptor& descriptor);

// The k nearest rows through a quantized index. max_examined and max_scored: u64 max for no
// limit. Errors: InvalidInput "quantized vector search requires 1 <= k <= ef <= 65536";
// read_index_descriptor's; InvalidInput "index is not a quantized vector index", "index is not
// ready"; Corrupt "quantized vector descriptor family/kind"; query_vector_shape_error; the
// cosine refusal; InvalidInput "filtered candidates must be same-collection, sorted and
// unique"; progress's; the approximate phase's and rerank_quantized_shortlist's.
[[nodiscard]] Result<ApproximateVectorResult> quantized_search_entry(
    Database& db, IndexId index, std::span<const float> query, VectorMetric metric, uint64_t k,
    uint64_t ef, CandidateRestriction restriction, const std::optional<VectorCandidate>& bound,
    uint64_t max_examined, uint64_t max_scored, WalkProgress& progress);

// The k nearest rows through a Vamana graph index, the graph searched with a list of ef.
// Errors: InvalidInput "vamana graph search requires 1 <= k <= ef <= 65536";
// read_index_descriptor's; InvalidInput "index is not a vamana graph index", "index is not
// ready"; Corrupt "vamana graph descriptor family/kind"; query_vector_shape_error; the cosine
// refusal; progress's; read_vamana_header's, vamana_search's and rerank_vamana_results'.
[[nodiscard]] Result<ApproximateVectorResult> vamana_search_entry(
    Database& db, IndexId index, std::span<const float> query, VectorMetric metric, uint64_t k,
    uint64_t ef, const std::optional<VectorCandidate>& bound, uint64_t max_examined,
    WalkProgress& progress);

}  // namespace zorvial::engine
