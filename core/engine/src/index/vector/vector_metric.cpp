#include "core/engine/src/index/vector/vector_metric.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "core/kernel/src/base/panic.h"
#include "core/kernel/src/base/str.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace zorvial::engine {

using kernel::Bytes;

namespace {

constexpr double kCosineNaN = std::bit_cast<double>(uint64_t{0x7FF8000000000000});
// Stored vectors scored side by side: enough independent sums to hide the adder's latency.
constexpr size_t kBlock = 8;

bool stored_length_fits(Bytes stored, size_t lanes) {
  return lanes <= SIZE_MAX / 4 && stored.size() == lanes * 4;
}

// One lane's terms of (1) added to one vector's sums, in the order every kernel keeps.
template <VectorMetric M>
[[gnu::always_inline]] inline void add_lane(double q, double c, double& sum_a, double& sum_b) {
  if constexpr (M == VectorMetric::SquaredL2) {
    const double diff = c - q;
    sum_a = sum_a + diff * diff;
  } else {
    sum_a = sum_a + q * c;
    if constexpr (M == VectorMetric::Cosine) sum_b = sum_b + c * c;
  }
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
      add_lane<M>(q, static_cast<double>(kernel::load_le<float>(vectors[b] + 4 * lane)), sum_a[b],
                  sum_b[b]);
    }
  }
  for (size_t b = 0; b < B; ++b) {
    first[b] = sum_a[b];
    second[b] = sum_b[b];
  }
}

// accumulate_batch<M, 8> over eight vectors held lane-major (exact_lane_major_distances): the
// same operations per vector in the same order.
template <VectorMetric M>
void lane_major_batch(const float* lanes, std::span<const double> query, double* first,
                      double* second) {
  double sum_a[kBlock] = {};
  double sum_b[kBlock] = {};
  for (size_t lane = 0; lane < query.size(); ++lane) {
    const double q = query[lane];
    const float* row = lanes + lane * kBlock;
#pragma GCC unroll 8
    for (size_t b = 0; b < kBlock; ++b) {
      add_lane<M>(q, static_cast<double>(row[b]), sum_a[b], sum_b[b]);
    }
  }
  for (size_t b = 0; b < kBlock; ++b) {
    first[b] = sum_a[b];
    second[b] = sum_b[b];
  }
}

#if defined(__x86_64__)

// Lanes [lane, lane + 8) of eight stored vectors, transposed: rows[l] holds lane + l of vectors
// 0..7. Only shuffles: every value keeps its bits.
[[gnu::target("avx2")]] inline void transpose_exact_lanes(const uint8_t* const* stored, size_t lane,
                                                          __m256* rows) {
  __m256 r[8];
#pragma GCC unroll 8
  for (size_t b = 0; b < 8; ++b)
    r[b] = _mm256_loadu_ps(reinterpret_cast<const float*>(stored[b] + 4 * lane));
  __m256 t[8], u[8];
#pragma GCC unroll 8
  for (size_t p = 0; p < 4; ++p) {
    t[2 * p] = _mm256_unpacklo_ps(r[2 * p], r[2 * p + 1]);
    t[2 * p + 1] = _mm256_unpackhi_ps(r[2 * p], r[2 * p + 1]);
  }
#pragma GCC unroll 8
  for (size_t h = 0; h < 2; ++h) {
    u[4 * h + 0] = _mm256_shuffle_ps(t[4 * h + 0], t[4 * h + 2], _MM_SHUFFLE(1, 0, 1, 0));
    u[4 * h + 1] = _mm256_shuffle_ps(t[4 * h + 0], t[4 * h + 2], _MM_SHUFFLE(3, 2, 3, 2));
    u[4 * h + 2] = _mm256_shuffle_ps(t[4 * h + 1], t[4 * h + 3], _MM_SHUFFLE(1, 0, 1, 0));
    u[4 * h + 3] = _mm256_shuffle_ps(t[4 * h + 1], t[4 * h + 3], _MM_SHUFFLE(3, 2, 3, 2));
  }
#pragma GCC unroll 8
  for (size_t l = 0; l < 4; ++l) {
    rows[l] = _mm256_permute2f128_ps(u[l], u[4 + l], 0x20);
    rows[l + 4] = _mm256_permute2f128_ps(u[l], u[4 + l], 0x31);
  }
}

// Lane `lane` of eight stored vectors, one at a time (the lanes past the last full eight).
[[gnu::target("avx2")]] inline __m256 gather_exact_lane(const uint8_t* const* stored, size_t lane) {
  alignas(32) float values[8];
  for (size_t b = 0; b < 8; ++b) values[b] = kernel::load_le<float>(stored[b] + 4 * lane);
  return _mm256_load_ps(values);
}

// One lane of eight vectors into their AVX2 sums (four vectors per register).
template <VectorMetric M>
[[gnu::target("avx2")]] inline void avx2_exact_step(__m256 lanes, double q_lane, __m256d* a,
                                                    __m256d* b) {
  const __m256d c_lo = _mm256_cvtps_pd(_mm256_castps256_ps128(lanes));
  const __m256d c_hi = _mm256_cvtps_pd(_mm256_extractf128_ps(lanes, 1));
  const __m256d q = _mm256_set1_pd(q_lane);
  if constexpr (M == VectorMetric::SquaredL2) {
    const __m256d d_lo = _mm256_sub_pd(c_lo, q);
    const __m256d d_hi = _mm256_sub_pd(c_hi, q);
    a[0] = _mm256_add_pd(a[0], _mm256_mul_pd(d_lo, d_lo));
    a[1] = _mm256_add_pd(a[1], _mm256_mul_pd(d_hi, d_hi));
  } else {
    a[0] = _mm256_add_pd(a[0], _mm256_mul_pd(q, c_lo));
    a[1] = _mm256_add_pd(a[1], _mm256_mul_pd(q, c_hi));
    if constexpr (M == VectorMetric::Cosine) {
      b[0] = _mm256_add_pd(b[0], _mm256_mul_pd(c_lo, c_lo));
      b[1] = _mm256_add_pd(b[1], _mm256_mul_pd(c_hi, c_hi));
    }
  }
}

// accumulate_batch<M, 8> with four vectors per AVX2 register: the same operations per vector,
// each rounded on its own, so the same bits.
template <VectorMetric M>
[[gnu::target("avx2")]] void accumulate_avx2(const uint8_t* const* stored,
                                             std::span<const double> query, double* first,
                                             double* second) {
  __m256d a[2] = {_mm256_setzero_pd(), _mm256_setzero_pd()};
  __m256d b[2] = {_mm256_setzero_pd(), _mm256_setzero_pd()};
  size_t lane = 0;
  for (; lane + 8 <= query.size(); lane += 8) {
    __m256 rows[8];
    transpose_exact_lanes(stored, lane, rows);
#pragma GCC unroll 8
    for (size_t l = 0; l < 8; ++l) avx2_exact_step<M>(rows[l], query[lane + l], a, b);
  }
  for (; lane < query.size(); ++lane)
    avx2_exact_step<M>(gather_exact_lane(stored, lane), query[lane], a, b);
  const __m256d a_lo = a[0], a_hi = a[1], b_lo = b[0], b_hi = b[1];
  _mm256_storeu_pd(first, a_lo);
  _mm256_storeu_pd(first + 4, a_hi);
  _mm256_storeu_pd(second, b_lo);
  _mm256_storeu_pd(second + 4, b_hi);
}

// One lane of eight vectors into their AVX-512 sums.
template <VectorMetric M>
[[gnu::target("avx2,avx512f")]] inline void avx512_exact_step(__m256 lanes, double q_lane,
                                                              __m512d* a, __m512d* b) {
  // The masked form: GCC 12 warns of the plain one's undefined source.
  const __m512d c = _mm512_maskz_cvtps_pd(0xFF, lanes);
  const __m512d q = _mm512_set1_pd(q_lane);
  if constexpr (M == VectorMetric::SquaredL2) {
    const __m512d d = _mm512_sub_pd(c, q);
    *a = _mm512_add_pd(*a, _mm512_mul_pd(d, d));
  } else {
    *a = _mm512_add_pd(*a, _mm512_mul_pd(q, c));
    if constexpr (M == VectorMetric::Cosine) *b = _mm512_add_pd(*b, _mm512_mul_pd(c, c));
  }
}

// accumulate_batch<M, 8> with the eight vectors in one AVX-512 register.
template <VectorMetric M>
[[gnu::target("avx2,avx512f")]] void accumulate_avx512(const uint8_t* const* stored,
                                                       std::span<const double> query, double* first,
                                                       double* second) {
  __m512d a = _mm512_setzero_pd(), b = _mm512_setzero_pd();
  size_t lane = 0;
  for (; lane + 8 <= query.size(); lane += 8) {
    __m256 rows[8];
    transpose_exact_lanes(stored, lane, rows);
#pragma GCC unroll 8
    for (size_t l = 0; l < 8; ++l) avx512_exact_step<M>(rows[l], query[lane + l], &a, &b);
  }
  for (; lane < query.size(); ++lane)
    avx512_exact_step<M>(gather_exact_lane(stored, lane), query[lane], &a, &b);
  _mm512_storeu_pd(first, a);
  _mm512_storeu_pd(second, b);
}

// accumulate_avx2 over eight vectors held lane-major: no transpose, the same steps.
template <VectorMetric M>
[[gnu::target("avx2")]] void lane_major_avx2(const float* lanes, std::span<const double> query,
                                             double* first, double* second) {
  __m256d a[2] = {_mm256_setzero_pd(), _mm256_setzero_pd()};
  __m256d b[2] = {_mm256_setzero_pd(), _mm256_setzero_pd()};
  size_t lane = 0;
  for (; lane + 8 <= query.size(); lane += 8) {
#pragma GCC unroll 8
    for (size_t l = 0; l < 8; ++l)
      avx2_exact_step<M>(_mm256_loadu_ps(lanes + (lane + l) * kBlock), query[lane + l], a, b);
  }
  for (; lane < query.size(); ++lane)
    avx2_exact_step<M>(_mm256_loadu_ps(lanes + lane * kBlock), query[lane], a, b);
  const __m256d a_lo = a[0], a_hi = a[1], b_lo = b[0], b_hi = b[1];
  _mm256_storeu_pd(first, a_lo);
  _mm256_storeu_pd(first + 4, a_hi);
  _mm256_storeu_pd(second, b_lo);
  _mm256_storeu_pd(second + 4, b_hi);
}

// accumulate_avx512 over eight vectors held lane-major.
template <VectorMetric M>
[[gnu::target("avx2,avx512f")]] void lane_major_avx512(const float* lanes,
                                                       std::span<const double> query, double* first,
                                                       double* second) {
  __m512d a = _mm512_setzero_pd(), b = _mm512_setzero_pd();
  size_t lane = 0;
  for (; lane + 8 <= query.size(); lane += 8) {
#pragma GCC unroll 8
    for (size_t l = 0; l < 8; ++l)
      avx512_exact_step<M>(_mm256_loadu_ps(lanes + (lane + l) * kBlock), query[lane + l], &a, &b);
  }
  for (; lane < query.size(); ++lane)
    avx512_exact_step<M>(_mm256_loadu_ps(lanes + lane * kBlock), query[lane], &a, &b);
  _mm512_storeu_pd(first, a);
  _mm512_storeu_pd(second, b);
}

#endif

// Eight vectors held lane-major on `path`.
template <VectorMetric M>
void lane_major_group(SumsPath path, const float* lanes, std::span<const double> query,
                      double* first, double* second) {
#if defined(__x86_64__)
  if (path == SumsPath::Avx512) return lane_major_avx512<M>(lanes, query, first, second);
  if (path == SumsPath::Avx2) return lane_major_avx2<M>(lanes, query, first, second);
#endif
  (void)path;
  return lane_major_batch<M>(lanes, query, first, second);
}

// The sums of (1) for `metric` of eight vectors held lane-major, on `path`: what both lane-major
// entry points finish from.
[[gnu::always_inline]] inline void lane_major_sums(VectorMetric metric, SumsPath path,
                                                   const float* lanes,
                                                   std::span<const double> query, double* first,
                                                   double* second) {
  switch (metric) {
    case VectorMetric::Cosine:
      return lane_major_group<VectorMetric::Cosine>(path, lanes, query, first, second);
    case VectorMetric::SquaredL2:
      return lane_major_group<VectorMetric::SquaredL2>(path, lanes, query, first, second);
    case VectorMetric::NegativeDot:
      return lane_major_group<VectorMetric::NegativeDot>(path, lanes, query, first, second);
  }
}

// Eight stored vectors on `path`.
template <VectorMetric M>
void accumulate_group(SumsPath path, const uint8_t* const* stored, std::span<const double> query,
                      double* first, double* second) {
#if defined(__x86_64__)
  if (path == SumsPath::Avx512) return accumulate_avx512<M>(stored, query, first, second);
  if (path == SumsPath::Avx2) return accumulate_avx2<M>(stored, query, first, second);
#endif
  (void)path;
  if constexpr (M == VectorMetric::Cosine) {
    // Two sums per vector: half the group at a time keeps them all in registers.
    accumulate_batch<M, 4>(stored, query, first, second);
    return accumulate_batch<M, 4>(stored + 4, query, first + 4, second + 4);
  } else {
    return accumulate_batch<M, 8>(stored, query, first, second);
  }
}

void accumulate_group(VectorMetric metric, SumsPath path, const uint8_t* const* stored,
                      std::span<const double> query, double* first, double* second) {
  switch (metric) {
    case VectorMetric::Cosine:
      return accumulate_group<VectorMetric::Cosine>(path, stored, query, first, second);
    case VectorMetric::SquaredL2:
      return accumulate_group<VectorMetric::SquaredL2>(path, stored, query, first, second);
    case VectorMetric::NegativeDot:
      return accumulate_group<VectorMetric::NegativeDot>(path, stored, query, first, second);
  }
}

// Whether every stored lane was finite, from the sum the metric reads (see accumulate_batch).
bool sums_finite(VectorMetric metric, double first, double second) {
  return std::isfinite(metric == VectorMetric::Cosine ? second : first);
}

[[gnu::always_inline]] inline double finish(VectorMetric metric, double first, double second,
                                            double query_norm_sq) {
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

// One stored vector alone, on the portable path.
void accumulate_one(VectorMetric metric, const uint8_t* stored, std::span<const double> query,
                    double* first, double* second) {
  switch (metric) {
    case VectorMetric::Cosine:
      return accumulate_batch<VectorMetric::Cosine, 1>(&stored, query, first, second);
    case VectorMetric::SquaredL2:
      return accumulate_batch<VectorMetric::SquaredL2, 1>(&stored, query, first, second);
    case VectorMetric::NegativeDot:
      return accumulate_batch<VectorMetric::NegativeDot, 1>(&stored, query, first, second);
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

QuantizedSums quantized_sums_of(VectorMetric metric) {
  switch (metric) {
    case VectorMetric::Cosine:
      return QuantizedSums::DotAndNorm;
    case VectorMetric::SquaredL2:
      return QuantizedSums::SquaredDifference;
    case VectorMetric::NegativeDot:
      return QuantizedSums::Dot;
  }
  return QuantizedSums::Dot;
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
                         std::span<double>(&out, 1), SumsPath::Portable));
  return out;
}

Result<void> exact_distances(std::span<const Bytes> stored, std::span<const double> query,
                             VectorMetric metric, double query_norm_sq, std::span<double> out,
                             SumsPath path) {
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
    if (first_short == count && count > 1) {
      // A short block is filled up with its first vector, whose extra sums are not read: each
      // vector's sums are its own, so the others' bits do not change.
      for (size_t b = count; b < kBlock; ++b) vectors[b] = vectors[0];
      accumulate_group(metric, path, vectors, query, first, second);
    } else {
      // One vector, or a block holding a vector of the wrong length: one vector at a time, up
      // to the damaged one.
      for (size_t b = 0; b < std::min(count, first_short); ++b)
        accumulate_one(metric, vectors[b], query, &first[b], &second[b]);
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

Result<void> exact_lane_major_distances(const float* lanes, std::span<const double> query,
                                        VectorMetric metric, double query_norm_sq,
                                        std::span<double, 8> out, SumsPath path) {
  double first[kBlock];
  double second[kBlock];
  lane_major_sums(metric, path, lanes, query, first, second);
  for (size_t b = 0; b < kBlock; ++b) {
    if (!sums_finite(metric, first[b], second[b]))
      return corrupt("non-finite exact vector sidecar");
    out[b] = finish(metric, first[b], second[b], query_norm_sq);
  }
  return {};
}

void exact_lane_major_scores(const float* lanes, std::span<const double> query, VectorMetric metric,
                             double query_norm_sq, std::span<double, 8> out, SumsPath path) {
  double first[kBlock];
  double second[kBlock];
  lane_major_sums(metric, path, lanes, query, first, second);
  if (metric == VectorMetric::Cosine && query_norm_sq != 0.0) {
    // finish's cosine with the query's root taken once: the same bits.
    const double query_root = std::sqrt(query_norm_sq);
    for (size_t b = 0; b < kBlock; ++b) {
      const double result = 1.0 - first[b] / (query_root * std::sqrt(second[b]));
      out[b] = second[b] == 0.0 ? kCosineNaN : result == 0.0 ? 0.0 : result;
    }
    return;
  }
  for (size_t b = 0; b < kBlock; ++b) out[b] = finish(metric, first[b], second[b], query_norm_sq);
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
