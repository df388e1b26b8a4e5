#include "core/engine/src/index/vector/vector_metric.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "core/kernel/src/base/panic.h"
#include "core/kernel/src/base/str.h"

namespace zorvial::engine {

using kernel::Bytes;

namespace {

constexpr double kCosineNaN = std::bit_cast<double>(uint64_t{0x7FF8000000000000});
// Stored vectors scored side by side: enough independent sums to hide the adder's latency.
constexpr size_t kBlock = 8;

bool stored_length_fits(Bytes stored, size_t lanes) {
  return lanes <= SIZE_MAX / 4 && stored.size() == lanes * 4;
}

// Accumulates the sums of (1) that `M` needs for B stored vectors, lane by lane, each vector
// with its own sums. The sums a metric does not read are never formed: each sum is independent
// of the others, so leaving one out changes no bit of the rest. No lane is tested here: a
// stored lane that is infinite or NaN makes the metric's sum non-finite (every term of
// SquaredL2 and of the cosine norm is a square; q x inf is infinite or, for q = 0, NaN), while
// finite binary32 lanes never overflow a binary64 sum of any practical length, so sums_finite
// finds damage from the sum alone.
template <VectorMetric M, size_t B>
void accumulate_batch(const uint8_t* const* stored, std::span<const double> query, double* first,
                      double* second) {
  double sum_a[B] = {};
  double sum_b[B] = {};
  const uint8_t* vectors[B];
  for (size_t b = 0; b < B; ++b) vectors[b] = stored[b];
  for (size_t lane = 0; lane < query.size(); ++lane) {
    const double q = query[lane];
    // Unrolled whole, so that every sum stays in a register.
#pragma GCC unroll 16
    for (size_t b = 0; b < B; ++b) {
      const double c = static_cast<double>(kernel::load_le<float>(vectors[b] + 4 * lane));
      if constexpr (M == VectorMetric::SquaredL2) {
        const double diff = c - q;
        sum_a[b] = sum_a[b] + diff * diff;
      } else {
        sum_a[b] = sum_a[b] + q * c;
        if constexpr (M == VectorMetric::Cosine) sum_b[b] = sum_b[b] + c * c;
      }
    }
  }
  for (size_t b = 0; b < B; ++b) {
    first[b] = sum_a[b];
    second[b] = sum_b[b];
  }
}

// Whether every stored lane was finite, from the sum the metric reads (see accumulate_batch).
bool sums_finite(VectorMetric metric, double first, double second) {
  return std::isfinite(metric == VectorMetric::Cosine ? second : first);
}

double finish(VectorMetric metric, double first, double second, double query_norm_sq) {
  double result = first;
  switch (metric) {
    case VectorMetric::Cosine:
      if (query_norm_sq == 0.0 || second == 0.0) return kCosineNaN;
      result = 1.0 - first / (std::sqrt(query_norm_sq) * std::sqrt(second));
      break;
    case VectorMetric::SquaredL2:
      break;
    case VectorMetric::NegativeDot:
      result = -first;
      break;
  }
  return result == 0.0 ? 0.0 : result;
}

template <size_t B>
void accumulate_for(VectorMetric metric, const uint8_t* const* stored,
                    std::span<const double> query, double* first, double* second) {
  switch (metric) {
    case VectorMetric::Cosine:
      // Two sums per vector: half the block at a time keeps them all in registers.
      if constexpr (B > 4) {
        accumulate_batch<VectorMetric::Cosine, B / 2>(stored, query, first, second);
        return accumulate_batch<VectorMetric::Cosine, B - B / 2>(stored + B / 2, query,
                                                                 first + B / 2, second + B / 2);
      } else {
        return accumulate_batch<VectorMetric::Cosine, B>(stored, query, first, second);
      }
    case VectorMetric::SquaredL2:
      return accumulate_batch<VectorMetric::SquaredL2, B>(stored, query, first, second);
    case VectorMetric::NegativeDot:
      return accumulate_batch<VectorMetric::NegativeDot, B>(stored, query, first, second);
  }
}

}  // namespace

void debug_vector_metric(kernel::DebugFmt& f, VectorMetric metric) {
  switch (metric) {
    case VectorMetric::Cosine:
      return f.text("Cosine");
    case VectorMetric::SquaredL2:
      return f.text("SquaredL2");
    case VectorMetric::NegativeDot:
      return f.text("NegativeDot");
  }
}

void VectorCandidate::debug(kernel::DebugFmt& f) const {
  f.begin_struct("VectorCandidate");
  f.field("entity", [&](kernel::DebugFmt& g) { entity.debug(g); });
  f.field("distance", [&](kernel::DebugFmt& g) { g.text(kernel::str_cat(distance)); });
  f.end_struct();
}

int64_t total_order_key(double value) {
  const int64_t bits = std::bit_cast<int64_t>(value);
  return bits ^ static_cast<int64_t>(static_cast<uint64_t>(bits >> 63) >> 1);
}

bool candidate_before(const VectorCandidate& a, const VectorCandidate& b) {
  const int64_t ka = total_order_key(a.distance);
  const int64_t kb = total_order_key(b.distance);
  if (ka != kb) return ka < kb;
  return a.entity < b.entity;
}

bool lies_strictly_after(const VectorCandidate& candidate, const VectorCandidate& bound) {
  const bool candidate_nan = std::isnan(candidate.distance);
  const bool bound_nan = std::isnan(bound.distance);
  if (candidate_nan != bound_nan) return candidate_nan;
  if (!candidate_nan) {
    const int64_t kc = total_order_key(candidate.distance);
    const int64_t kb = total_order_key(bound.distance);
    if (kc != kb) return kc > kb;
  }
  return candidate.entity > bound.entity;
}

std::vector<double> widen_lanes(std::span<const float> lanes) {
  return std::vector<double>(lanes.begin(), lanes.end());
}

double squared_norm(std::span<const double> lanes) {
  double sum = 0.0;
  for (double lane : lanes) sum = sum + lane * lane;
  return sum;
}

Result<double> exact_distance(Bytes stored, std::span<const double> query, VectorMetric metric,
                              double query_norm_sq) {
  double out = 0.0;
  ZV_TRY(exact_distances(std::span<const Bytes>(&stored, 1), query, metric, query_norm_sq,
                         std::span<double>(&out, 1)));
  return out;
}

Result<void> exact_distances(std::span<const Bytes> stored, std::span<const double> query,
                             VectorMetric metric, double query_norm_sq, std::span<double> out) {
  ZV_ASSERT(out.size() == stored.size(), "exact_distances needs one output per stored vector");
  for (size_t start = 0; start < stored.size(); start += kBlock) {
    const size_t count = std::min(kBlock, stored.size() - start);
    const uint8_t* vectors[kBlock];
    size_t first_short = count;
    for (size_t b = 0; b < count; ++b) {
      if (!stored_length_fits(stored[start + b], query.size()) && first_short == count)
        first_short = b;
      vectors[b] = stored[start + b].data();
    }
    double first[kBlock];
    double second[kBlock];
    if (count == kBlock && first_short == count) {
      accumulate_for<kBlock>(metric, vectors, query, first, second);
    } else {
      // A short block, or one holding a vector of the wrong length: one vector at a time, up to
      // the damaged one.
      for (size_t b = 0; b < std::min(count, first_short); ++b)
        accumulate_for<1>(metric, &vectors[b], query, &first[b], &second[b]);
    }
    for (size_t b = 0; b < count; ++b) {
      if (b == first_short) return corrupt("exact vector sidecar length");
      if (!sums_finite(metric, first[b], second[b]))
        return corrupt("non-finite exact vector sidecar");
      out[start + b] = finish(metric, first[b], second[b], query_norm_sq);
    }
  }
  return {};
}

Result<VectorCandidate> sidecar_distance(uint64_t sequence, CollectionId collection, Bytes stored,
                                         uint64_t dimension, std::span<const float> query,
                                         VectorMetric metric, double query_norm_sq,
                                         const Interrupt* interrupt) {
  if (query.size() != dimension) return corrupt("exact vector sidecar length");
  if (interrupt && interrupt->poll()) return std::unexpected(Error::cancelled());
  const std::vector<double> lanes = widen_lanes(query);
  const double distance = ZV_TRY(exact_distance(stored, lanes, metric, query_norm_sq));
  return VectorCandidate{EntityId{collection, sequence}, distance};
}

void TopK::push(uint64_t k, std::optional<VectorCandidate> candidate) {
  if (!candidate) return;
  if (heap_.size() >= k) {
    if (!candidate_before(*candidate, heap_.front())) return;
    std::pop_heap(heap_.begin(), heap_.end(), candidate_before);
    heap_.pop_back();
  }
  heap_.push_back(*candidate);
  std::push_heap(heap_.begin(), heap_.end(), candidate_before);
}

std::vector<VectorCandidate> TopK::take_sorted() {
  std::vector<VectorCandidate> kept = std::move(heap_);
  heap_.clear();
  return sort_candidates(std::move(kept));
}

std::vector<VectorCandidate> sort_candidates(std::vector<VectorCandidate> candidates) {
  std::sort(candidates.begin(), candidates.end(), candidate_before);
  return candidates;
}

}  // namespace zorvial::engine
