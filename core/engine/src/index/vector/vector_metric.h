// This folder: the vector indexes, above the catalog they read and below the row writes that
// maintain them.
//   shared: vector_metric.h (this file), metrics, exact distances of one or a block of stored
//     vectors (bit-identical), the candidate order and top-k; vector_sidecar_check.h, the
//     stored-vector check; walk_progress.h, the walks' progress callback;
//   exact: exact_locator.h, the locators with their check and per-row build step;
//     exact_vector_scan.h, the exact scan with its progress reports, caps and continuation bounds;
//   quantized: quantized_vector.h, the int8 entry format; quantized_maintenance.h, the per-row
//     entries of builds and row writes; quantized_shortlist.h, the approximate shortlist by scan or
//     candidate list; quantized_rerank.h, the exact rerank from the stored vectors;
//   Vamana: vamana_records.h, the node, adjacency and header records; vamana_working_set.h, the
//     working set of one insert or remove; vamana_search.h, the greedy search; vamana_insert.h,
//     insert with robust prune and entry selection; vamana_remove.h, remove with repair;
//     vamana_maintenance.h, the node records of builds and row writes; vamana_rerank.h, the exact
//     rerank;
//   approximate_search.h: the search entries and plan checks of both approximate indexes.
//
// Vector metrics, exact distances and the candidate order of every vector top-k, heap and sort.
//
// Terms: a stored vector is `dimension` little-endian f32 lanes (a sidecar value); a query is
// f32 lanes widened once to f64; the query squared norm is the sum of the widened query lanes'
// squares in ascending lane order.
//
// (1) A distance is computed in f64 from the widened lanes with three sequential sums in
//     ascending lane order, from +0.0, each product, difference and sum rounded on its own (no
//     contraction, no reassociation), so every path gives the same bits for the same inputs:
//       dot   += q * c      l2 += (c - q) * (c - q)      cnorm += c * c
//     Cosine 1 - dot / (sqrt(query_norm_sq) * sqrt(cnorm)), the quiet NaN 0x7FF8000000000000
//     when either norm is 0; SquaredL2 l2; NegativeDot -dot. A zero result is +0.0.
// (2) Several stored vectors may be scored side by side (exact_distances), each with its own
//     accumulators in the order of (1): the results equal those of exact_distance bit for bit.
//     Eight at a time, on the fastest path of quantized_batch_sums.h's (AVX-512, AVX2, or
//     portable code), a short block filled up to eight; only vectors run in parallel, never
//     the lanes of one vector.
// (3) The candidate order: distance by IEEE 754 totalOrder (-NaN < -inf < ... < -0.0 < +0.0 <
//     ... < +inf < +NaN), then collection, then sequence, all ascending. Two candidates are
//     equal only for the same entity at the same distance.
#pragma once

#include <bit>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/engine/src/base/error.h"
#include "core/engine/src/base/ids.h"
#include "core/engine/src/budget/budget.h"
#include "core/engine/src/index/vector/quantized_batch_sums.h"
#include "core/engine/src/schema/layout.h"
#include "core/kernel/src/base/bytes.h"

namespace zorvial::engine {

// The codes are the metric byte of a query's vector order; a smaller distance is nearer under
// every metric.
enum class VectorMetric : uint8_t { Cosine = 0, SquaredL2 = 1, NegativeDot = 2 };
// Writes the variant name: "Cosine", "SquaredL2", "NegativeDot".
void debug_vector_metric(kernel::DebugFmt& f, VectorMetric metric);

// One scored row; a plain value.
struct VectorCandidate {
  EntityId entity;
  double distance = 0.0;
  void debug(kernel::DebugFmt& f) const;
};

// The quantized sums an approximate distance under `metric` reads: Cosine DotAndNorm,
// SquaredL2 SquaredDifference, NegativeDot Dot.
QuantizedSums quantized_sums_of(VectorMetric metric);

// The f64's bit pattern as a signed integer whose order is IEEE 754 totalOrder.
inline int64_t total_order_key(double value) {
  const int64_t bits = std::bit_cast<int64_t>(value);
  return bits ^ static_cast<int64_t>(static_cast<uint64_t>(bits >> 63) >> 1);
}
// Strictly before in the candidate order (3).
inline bool candidate_before(const VectorCandidate& a, const VectorCandidate& b) {
  const int64_t ka = total_order_key(a.distance);
  const int64_t kb = total_order_key(b.distance);
  if (ka != kb) return ka < kb;
  return a.entity < b.entity;
}
// The continuation test after an earlier page that ended at `bound`: by totalOrder of the
// distances and then (collection, sequence), except that every NaN, whatever its sign, lies
// after every number (two NaNs compare by entity alone).
bool lies_strictly_after(const VectorCandidate& candidate, const VectorCandidate& bound);

// The query lanes widened to f64, and their squared norm as (1) sums it.
std::vector<double> widen_lanes(std::span<const float> lanes);
double squared_norm(std::span<const double> lanes);

// The distance (1) of one stored vector to a prepared query. REQUIRES: every query lane is a
// finite binary32 value widened (widen_lanes of a checked query). Errors (Corrupt): "exact
// vector sidecar length" when the stored length is not 4 x query lanes; "non-finite exact
// vector sidecar" for an infinite or NaN stored lane, whatever the metric.
[[nodiscard]] Result<double> exact_distance(kernel::Bytes stored, std::span<const double> query,
                                            VectorMetric metric, double query_norm_sq);

// exact_distance of each stored vector, side by side (2); out[i] is the distance of stored[i].
// REQUIRES: out.size() == stored.size(), and `path` available (available_sums_paths). Errors:
// those of exact_distance for the first stored vector, in order, that fails; `out` then holds
// nothing meaningful.
[[nodiscard]] Result<void> exact_distances(std::span<const kernel::Bytes> stored,
                                           std::span<const double> query, VectorMetric metric,
                                           double query_norm_sq, std::span<double> out,
                                           SumsPath path = best_sums_path());

// exact_distances of eight stored vectors of query.size() lanes each held lane-major: lane l of
// vector b at lanes[8 * l + b], the binary32 value the stored bytes hold. out[b] is the
// distance of vector b, the same bits exact_distance gives. REQUIRES: `path` available. Errors:
// "non-finite exact vector sidecar" for the first vector, in order, with such a lane; `out` then
// holds nothing meaningful.
[[nodiscard]] Result<void> exact_lane_major_distances(const float* lanes,
                                                      std::span<const double> query,
                                                      VectorMetric metric, double query_norm_sq,
                                                      std::span<double, 8> out,
                                                      SumsPath path = best_sums_path());

// exact_lane_major_distances without the lane test: a vector with a non-finite lane gets a
// value of no meaning and no error, so the caller reads only vectors it knows to be finite;
// every other vector gets exact_distance's bits. REQUIRES: `path` available.
void exact_lane_major_scores(const float* lanes, std::span<const double> query, VectorMetric metric,
                             double query_norm_sq, std::span<double, 8> out,
                             SumsPath path = best_sums_path());

// One candidate of a vector order scored from its stored vector. With an interrupt, asks it
// once first. Errors: Corrupt "exact vector sidecar length" when the query has not
// `dimension` lanes; Cancelled when the interrupt is raised (nothing computed); those of
// exact_distance.
[[nodiscard]] Result<VectorCandidate> sidecar_distance(uint64_t sequence, CollectionId collection,
                                                       kernel::Bytes stored, uint64_t dimension,
                                                       std::span<const float> query,
                                                       VectorMetric metric, double query_norm_sq,
                                                       const Interrupt* interrupt = nullptr);

// The best k candidates offered, as a binary max-heap under the candidate order (the root is
// the worst kept). After any sequence of pushes it holds the k least candidates offered,
// whatever their arrival order. k travels with each push. One allocation growing to at most k
// entries; a push into a full heap allocates nothing.
class TopK {
 public:
  // REQUIRES: k >= 1, and the same k for every push. An absent candidate is ignored.
  void push(uint64_t k, std::optional<VectorCandidate> candidate);
  // Whether a push of `candidate` with limit k would leave the heap as it is.
  bool rejects(uint64_t k, const VectorCandidate& candidate) const {
    return heap_.size() >= k && !candidate_before(candidate, heap_.front());
  }
  size_t size() const { return heap_.size(); }
  // The kept candidates in heap order (not the result order).
  const std::vector<VectorCandidate>& heap() const { return heap_; }
  // The kept candidates nearest first; the heap is left empty.
  std::vector<VectorCandidate> take_sorted();

 private:
  std::vector<VectorCandidate> heap_;
};

// Sorts ascending by the candidate order (nearest first).
std::vector<VectorCandidate> sort_candidates(std::vector<VectorCandidate> candidates);

}  // namespace zorvial::engine
