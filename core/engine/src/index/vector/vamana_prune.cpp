#include "core/engine/src/index/vector/vamana_prune.h"

#include <cmath>

#include "core/kernel/src/base/bytes.h"
#include "core/kernel/src/base/panic.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace zorvial::engine {

namespace {

// Columns read past the last live one by the widest kernel step (two groups of eight), and
// written past it by the AVX-512 packing (one group).
constexpr size_t kPruneSlack = 16;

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

// Column 0 is the kept candidate; the spreads of columns [1, live) against it, into
// spread[1..live): sum of (lane - kept lane)^2 in lane order.
void prune_sums_portable(PruneTable& t, size_t live, size_t dimension) {
  double* spread = t.spread.data();
  for (size_t column = 1; column < live; ++column) spread[column] = 0.0;
  for (size_t lane = 0; lane < dimension; ++lane) {
    const double* row = t.lanes.data() + lane * t.stride;
    const double kept = row[0];
    for (size_t column = 1; column < live; ++column) {
      const double diff = row[column] - kept;
      spread[column] = spread[column] + diff * diff;
    }
  }
}

// Packs the columns [1, live) whose keep mark is set to the front of every row, in order.
size_t prune_pack_portable(PruneTable& t, size_t live, size_t dimension) {
  size_t kept = 0;
  for (size_t lane = 0; lane < dimension; ++lane) {
    double* row = t.lanes.data() + lane * t.stride;
    size_t to = 0;
    for (size_t column = 1; column < live; ++column)
      if (t.keep[column]) row[to++] = row[column];
    kept = to;
  }
  return kept;
}

#if defined(__x86_64__)

[[gnu::target("avx2")]] void prune_sums_avx2(PruneTable& t, size_t live, size_t dimension) {
  for (size_t column = 1; column < live; column += 8) {
    __m256d a_lo = _mm256_setzero_pd(), a_hi = _mm256_setzero_pd();
    for (size_t lane = 0; lane < dimension; ++lane) {
      const double* row = t.lanes.data() + lane * t.stride;
      const __m256d kept = _mm256_set1_pd(row[0]);
      const __m256d d_lo = _mm256_sub_pd(_mm256_loadu_pd(row + column), kept);
      const __m256d d_hi = _mm256_sub_pd(_mm256_loadu_pd(row + column + 4), kept);
      a_lo = _mm256_add_pd(a_lo, _mm256_mul_pd(d_lo, d_lo));
      a_hi = _mm256_add_pd(a_hi, _mm256_mul_pd(d_hi, d_hi));
    }
    _mm256_storeu_pd(t.spread.data() + column, a_lo);
    _mm256_storeu_pd(t.spread.data() + column + 4, a_hi);
  }
}

[[gnu::target("avx512f")]] void prune_sums_avx512(PruneTable& t, size_t live, size_t dimension) {
  for (size_t column = 1; column < live; column += 16) {
    __m512d a_0 = _mm512_setzero_pd(), a_1 = _mm512_setzero_pd();
    for (size_t lane = 0; lane < dimension; ++lane) {
      const double* row = t.lanes.data() + lane * t.stride;
      const __m512d kept = _mm512_set1_pd(row[0]);
      const __m512d d_0 = _mm512_sub_pd(_mm512_loadu_pd(row + column), kept);
      const __m512d d_1 = _mm512_sub_pd(_mm512_loadu_pd(row + column + 8), kept);
      a_0 = _mm512_add_pd(a_0, _mm512_mul_pd(d_0, d_0));
      a_1 = _mm512_add_pd(a_1, _mm512_mul_pd(d_1, d_1));
    }
    _mm512_storeu_pd(t.spread.data() + column, a_0);
    _mm512_storeu_pd(t.spread.data() + column + 8, a_1);
  }
}

// The packing by in-register compression: a group's kept columns are written as a whole group
// at the packed end, which never passes the group being read (the end trails it by at least
// the kept column 0), so only columns already read are overwritten.
[[gnu::target("avx512f")]] size_t prune_pack_avx512(PruneTable& t, size_t live, size_t dimension) {
  const size_t groups = (live - 1 + 7) / 8;
  __mmask8 masks[(1024 + 7) / 8];
  size_t kept = 0;
  for (size_t group = 0; group < groups; ++group) {
    __mmask8 mask = 0;
    for (size_t bit = 0; bit < 8; ++bit) {
      const size_t column = 1 + group * 8 + bit;
      if (column < live && t.keep[column]) mask = __mmask8(mask | (1u << bit));
    }
    masks[group] = mask;
    kept += size_t(__builtin_popcount(mask));
  }
  for (size_t lane = 0; lane < dimension; ++lane) {
    double* row = t.lanes.data() + lane * t.stride;
    size_t to = 0;
    for (size_t group = 0; group < groups; ++group) {
      const __m512d values = _mm512_loadu_pd(row + 1 + group * 8);
      _mm512_storeu_pd(row + to, _mm512_maskz_compress_pd(masks[group], values));
      to += size_t(__builtin_popcount(masks[group]));
    }
  }
  return kept;
}

#endif

void prune_sums(SumsPath path, PruneTable& t, size_t live, size_t dimension) {
#if defined(__x86_64__)
  if (path == SumsPath::Avx512) return prune_sums_avx512(t, live, dimension);
  if (path == SumsPath::Avx2) return prune_sums_avx2(t, live, dimension);
#endif
  (void)path;
  prune_sums_portable(t, live, dimension);
}

size_t prune_pack(SumsPath path, PruneTable& t, size_t live, size_t dimension) {
#if defined(__x86_64__)
  if (path == SumsPath::Avx512 && live - 1 <= 1024) return prune_pack_avx512(t, live, dimension);
#endif
  (void)path;
  return prune_pack_portable(t, live, dimension);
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
    const uint8_t* record = candidates[column].record;
    const double scale = kernel::load_le<double>(record + 6);
    const auto* codes = reinterpret_cast<const int8_t*>(record + 14);
    double* at = t.lanes.data() + column;
    for (size_t lane = 0; lane < lanes; ++lane, at += t.stride)
      *at = static_cast<double>(codes[lane]) * scale;
    t.candidate[column] = uint32_t(column);
    t.distance[column] = candidates[column].distance;
  }
  size_t live = count;
  while (live > 0) {
    const PruneCandidate& nearest = candidates[t.candidate[0]];
    kept.push_back(VamanaEdge{nearest.node, static_cast<float>(nearest.distance)});
    if (kept.size() == kVamanaDegree || live == 1) break;
    prune_sums(path, t, live, lanes);
    size_t to = 0;
    for (size_t column = 1; column < live; ++column) {
      const bool keep = kVamanaAlpha * std::sqrt(t.spread[column]) > t.distance[column];
      t.keep[column] = keep;
      if (!keep) continue;
      t.candidate[to] = t.candidate[column];
      t.distance[to] = t.distance[column];
      ++to;
    }
    if (to > 0) ZV_ASSERT(prune_pack(path, t, live, lanes) == to, "prune table packing");
    live = to;
  }
  return kept;
}

}  // namespace zorvial::engine
