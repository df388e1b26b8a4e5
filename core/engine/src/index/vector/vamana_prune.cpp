#include "core/engine/src/index/vector/vamana_prune.h"

#include <algorithm>
#include <cmath>

#include "core/engine/src/index/vector/vamana_link_distance.h"
#include "core/kernel/src/base/panic.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace zorvial::engine {

namespace {

// Columns read and written past the last live one by the widest kernel step (four groups of
// eight).
constexpr size_t kPruneSlack = 32;

// The calling thread's prune table: lane-major dequantized lanes (lane l of column c at
// l * stride + c), the columns' candidates and distances, and the spreads of one round.
struct PruneTable {
  std::vector<double> lanes;
  std::vector<uint32_t> candidate;
  std::vector<double> distance;
  std::vector<double> spread;
  std::vector<double> kept_lanes;
  std::vector<uint8_t> keep;
  size_t stride = 0;
};

// The spreads of columns [begin, end) against column `kept`, into spread[begin..end): the sum
// of (lane - kept lane)^2 in lane order. The vector paths also fill up to 31 columns past `end`
// (within the slack), whose sums are never read.
void prune_sums_portable(PruneTable& t, size_t kept, size_t begin, size_t end, size_t dimension) {
  double* spread = t.spread.data();
  for (size_t column = begin; column < end; ++column) spread[column] = 0.0;
  for (size_t lane = 0; lane < dimension; ++lane) {
    const double* row = t.lanes.data() + lane * t.stride;
    const double from = row[kept];
    for (size_t column = begin; column < end; ++column) {
      const double diff = row[column] - from;
      spread[column] = spread[column] + diff * diff;
    }
  }
}

#if defined(__x86_64__)

[[gnu::target("avx2")]] void prune_sums_avx2(PruneTable& t, size_t kept, size_t begin, size_t end,
                                             size_t dimension) {
  for (size_t column = begin; column < end; column += 8) {
    __m256d a_lo = _mm256_setzero_pd(), a_hi = _mm256_setzero_pd();
    for (size_t lane = 0; lane < dimension; ++lane) {
      const double* row = t.lanes.data() + lane * t.stride;
      const __m256d from = _mm256_set1_pd(row[kept]);
      const __m256d d_lo = _mm256_sub_pd(_mm256_loadu_pd(row + column), from);
      const __m256d d_hi = _mm256_sub_pd(_mm256_loadu_pd(row + column + 4), from);
      a_lo = _mm256_add_pd(a_lo, _mm256_mul_pd(d_lo, d_lo));
      a_hi = _mm256_add_pd(a_hi, _mm256_mul_pd(d_hi, d_hi));
    }
    _mm256_storeu_pd(t.spread.data() + column, a_lo);
    _mm256_storeu_pd(t.spread.data() + column + 4, a_hi);
  }
}

[[gnu::target("avx512f")]] void prune_sums_avx512(PruneTable& t, size_t kept, size_t begin,
                                                  size_t end, size_t dimension) {
  // Four groups of eight at once: four independent chains of sums hide the additions' latency.
  for (size_t column = begin; column < end; column += 32) {
    __m512d a_0 = _mm512_setzero_pd(), a_1 = _mm512_setzero_pd();
    __m512d a_2 = _mm512_setzero_pd(), a_3 = _mm512_setzero_pd();
    for (size_t lane = 0; lane < dimension; ++lane) {
      const double* row = t.lanes.data() + lane * t.stride + column;
      const __m512d from = _mm512_set1_pd(t.lanes[lane * t.stride + kept]);
      const __m512d d_0 = _mm512_sub_pd(_mm512_loadu_pd(row), from);
      const __m512d d_1 = _mm512_sub_pd(_mm512_loadu_pd(row + 8), from);
      const __m512d d_2 = _mm512_sub_pd(_mm512_loadu_pd(row + 16), from);
      const __m512d d_3 = _mm512_sub_pd(_mm512_loadu_pd(row + 24), from);
      a_0 = _mm512_add_pd(a_0, _mm512_mul_pd(d_0, d_0));
      a_1 = _mm512_add_pd(a_1, _mm512_mul_pd(d_1, d_1));
      a_2 = _mm512_add_pd(a_2, _mm512_mul_pd(d_2, d_2));
      a_3 = _mm512_add_pd(a_3, _mm512_mul_pd(d_3, d_3));
    }
    double* spread = t.spread.data() + column;
    _mm512_storeu_pd(spread, a_0);
    _mm512_storeu_pd(spread + 8, a_1);
    _mm512_storeu_pd(spread + 16, a_2);
    _mm512_storeu_pd(spread + 24, a_3);
  }
}

#endif

void prune_sums(SumsPath path, PruneTable& t, size_t kept, size_t begin, size_t end,
                size_t dimension) {
#if defined(__x86_64__)
  if (path == SumsPath::Avx512) return prune_sums_avx512(t, kept, begin, end, dimension);
  if (path == SumsPath::Avx2) return prune_sums_avx2(t, kept, begin, end, dimension);
#endif
  (void)path;
  prune_sums_portable(t, kept, begin, end, dimension);
}

// Moves the live columns of [begin, end) to the front of every row, in order; answers how
// many there are.
size_t prune_pack(PruneTable& t, size_t begin, size_t end, size_t dimension) {
  for (size_t lane = 0; lane < dimension; ++lane) {
    double* row = t.lanes.data() + lane * t.stride;
    size_t to = 0;
    for (size_t column = begin; column < end; ++column)
      if (t.keep[column]) row[to++] = row[column];
  }
  size_t to = 0;
  for (size_t column = begin; column < end; ++column) {
    if (!t.keep[column]) continue;
    t.candidate[to] = t.candidate[column];
    t.distance[to] = t.distance[column];
    ++to;
  }
  std::fill(t.keep.begin(), t.keep.begin() + std::ptrdiff_t(to), uint8_t{1});
  std::fill(t.keep.begin() + std::ptrdiff_t(to), t.keep.begin() + std::ptrdiff_t(end), uint8_t{0});
  return to;
}

}  // namespace

std::vector<VamanaEdge> prune_candidates(std::span<const PruneCandidate> candidates,
                                         uint64_t dimension, SumsPath path) {
  std::vector<VamanaEdge> kept;
  kept.reserve(kVamanaDegree);
  if (candidates.empty()) return kept;
  thread_local PruneTable t;
  const size_t count = candidates.size();
  const size_t lanes = size_t(dimension);
  t.stride = (count + kPruneSlack + 7) / 8 * 8;
  if (t.lanes.size() < lanes * t.stride) t.lanes.resize(lanes * t.stride);
  if (t.candidate.size() < t.stride) {
    t.candidate.resize(t.stride);
    t.distance.resize(t.stride);
    t.spread.resize(t.stride);
    t.keep.resize(t.stride);
  }
  for (size_t column = 0; column < count; ++column) {
    vamana_unit_lanes(candidates[column].record, lanes, t.lanes.data() + column, t.stride);
    t.candidate[column] = uint32_t(column);
    t.distance[column] = candidates[column].distance;
  }
  // Live columns lie in [begin, end), marked in `keep`; dropped ones stay in place until they
  // are at least half of the span, when the live ones are packed to the front.
  std::fill_n(t.keep.begin(), count, uint8_t{1});
  size_t begin = 0, end = count, live = count;
  while (live > 0) {
    while (!t.keep[begin]) ++begin;
    const size_t nearest_column = begin;
    const PruneCandidate& nearest = candidates[t.candidate[nearest_column]];
    kept.push_back(VamanaEdge{nearest.node, static_cast<float>(nearest.distance)});
    if (kept.size() == kVamanaDegree || live == 1) break;
    t.keep[nearest_column] = 0;
    --live;
    ++begin;
    prune_sums(path, t, nearest_column, begin, end, lanes);
    size_t last = begin;
    for (size_t column = begin; column < end; ++column) {
      if (!t.keep[column]) continue;
      if (kVamanaAlpha * std::sqrt(t.spread[column]) > t.distance[column]) {
        last = column + 1;
      } else {
        t.keep[column] = 0;
        --live;
      }
    }
    end = last;
    if (live > 0 && 2 * live < end - begin) {
      ZV_ASSERT(prune_pack(t, begin, end, lanes) == live, "prune table packing");
      begin = 0;
      end = live;
    }
  }
  return kept;
}

}  // namespace zorvial::engine
