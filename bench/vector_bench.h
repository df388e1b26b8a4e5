// What the vector benchmarks (bench_vector, bench_query) share, so that they measure the same
// thing: the generated vectors, k, the two in-memory rooflines the store's full scans are
// measured against, and hnswlib's distance count.
//
// The data (fixed seed 2024): `count` vectors of 128 lanes in 100 Gaussian clusters (centres
// N(0, 1) per lane, members centre + N(0, 0.25)); each query a random member plus N(0, 0.05)
// noise. Both benchmarks default to 100,000 vectors and ask for the nearest 10.
//
// The exact roofline does the store's exact distance arithmetic: per vector, sequential binary64
// sums in ascending lane order of the binary32 lanes widened, every product, difference and sum
// rounded on its own (no contraction), so its distances are the store's to the bit. Only
// vectors run side by side: the vectors are held in memory in blocks of 8, lane-major (lane l
// of the block's 8 vectors adjacent), and one block's 8 sums are one vector register (AVX-512,
// AVX2 or plain code, chosen at load time). That is the fastest arithmetic the store may use. A
// kernel that adds the lanes of one vector in parallel in binary32 with fused multiply-adds
// computes other distances; it is faster, but no store held to in-order binary64 sums reaches
// it, so a ratio against it measures the arithmetic rule, not the store.
//
// The int8 roofline does the quantized scan's arithmetic the same way (e = code x scale, then
// sum (e - q)^2, or q x e and e x e for cosine, in lane order, binary64) over int8 codes of
// every vector (one scale per vector, max |lane| / 127), held in memory in blocks of 8,
// lane-major: an upper bound for a scan over as many int8 entries.
//
// hnswlib's distance computations are counted through CountingSpace, a space whose distance
// function counts and calls hnswlib's own; the timed index keeps the plain space, and a copy
// loaded from its saved file over a CountingSpace answers the counted searches.
#pragma once

#include <hnswlib/hnswlib.h>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <queue>
#include <random>
#include <utility>
#include <vector>

#include "bench_util.h"

namespace vector_bench {

inline constexpr size_t kLanes = 128;
inline constexpr size_t kClusters = 100;
inline constexpr uint64_t kK = 10;
inline constexpr uint64_t kDefaultVectors = 100000;
inline constexpr size_t kBlock = 8;
// hnswlib's graph: its neighbours per node and its build shortlist, the same in every program.
inline constexpr size_t kHnswM = 16;
inline constexpr size_t kHnswEfConstruction = 200;
// The recall an approximate search's ratio is read at.
inline constexpr double kRecallGoal = 0.9;

// The sizes the vector programs share: vectors stored, queries asked, and the queries a
// full-scan work times per round.
inline uint64_t vector_count() { return env_or("ZV_BENCH_VECTORS", row_count(kDefaultVectors)); }
inline uint64_t query_count() { return env_or("ZV_BENCH_QUERIES", 1000); }
inline uint64_t timed_scans() {
  return std::min(query_count(), env_or("ZV_BENCH_TIMED_SCANS", 100));
}

struct Vectors {
  uint64_t count = 0;
  std::vector<float> lanes;    // vector i is lanes [i * 128, (i + 1) * 128)
  std::vector<float> queries;  // query q is lanes [q * 128, (q + 1) * 128)

  const float* at(uint64_t i) const { return &lanes[i * kLanes]; }
  const float* query(uint64_t q) const { return &queries[q * kLanes]; }
};

// `clusters` centres (bench_vector_sql draws 1,000; the others 100).
inline Vectors make_vectors(uint64_t count, uint64_t queries, size_t clusters = kClusters) {
  std::mt19937_64 random(2024);
  std::normal_distribution<float> unit(0.0f, 1.0f);
  std::vector<float> centres(clusters * kLanes);
  for (float& lane : centres) lane = unit(random);
  Vectors out;
  out.count = count;
  out.lanes.resize(count * kLanes);
  for (uint64_t v = 0; v < count; ++v) {
    const float* centre = &centres[(random() % clusters) * kLanes];
    for (size_t lane = 0; lane < kLanes; ++lane)
      out.lanes[v * kLanes + lane] = centre[lane] + 0.25f * unit(random);
  }
  out.queries.resize(queries * kLanes);
  for (uint64_t q = 0; q < queries; ++q) {
    const float* member = out.at(random() % count);
    for (size_t lane = 0; lane < kLanes; ++lane)
      out.queries[q * kLanes + lane] = member[lane] + 0.05f * unit(random);
  }
  return out;
}

// Every 128-lane vector of `lanes` scaled to length 1 (its lanes divided by the binary64 square
// root of their sum of squares, in lane order): the copies hnswlib's cosine works over.
inline std::vector<float> normalize(const std::vector<float>& lanes) {
  std::vector<float> out(lanes.size());
  for (size_t first = 0; first < lanes.size(); first += kLanes) {
    double sum = 0.0;
    for (size_t lane = 0; lane < kLanes; ++lane)
      sum = sum + double(lanes[first + lane]) * double(lanes[first + lane]);
    const double length = std::sqrt(sum);
    for (size_t lane = 0; lane < kLanes; ++lane)
      out[first + lane] = float(double(lanes[first + lane]) / length);
  }
  return out;
}

// One answer: (1-based number, distance bits), nearest first.
using Answer = std::vector<std::pair<uint64_t, uint64_t>>;

enum class RooflineMetric { Cosine, SquaredL2 };

using F64x8 = double __attribute__((vector_size(64)));
using F32x8 = float __attribute__((vector_size(32)));
using I8x8 = int8_t __attribute__((vector_size(8)));
using I32x8 = int32_t __attribute__((vector_size(32)));

// The k best (distance, number) of one block's distances offered to a heap whose top is the
// worst kept; a distance of zero counts as +0.0.
class RooflineTop {
 public:
  void offer(double distance, uint64_t number) {
    if (distance == 0.0) distance = 0.0;
    const Entry e{distance, number};
    if (top_.size() < kK) {
      top_.push(e);
    } else if (e < top_.top()) {
      top_.pop();
      top_.push(e);
    }
  }
  Answer take() {
    Answer out(top_.size());
    for (size_t i = top_.size(); i-- > 0; top_.pop())
      out[i] = {top_.top().second, std::bit_cast<uint64_t>(top_.top().first)};
    return out;
  }

 private:
  using Entry = std::pair<double, uint64_t>;
  std::priority_queue<Entry> top_;
};

// The sums of one block of 8 lane-major binary32 vectors: l2 or (dot, norm).
__attribute__((target_clones("avx512f", "avx2", "default"))) inline void exact_block_sums(
    const float* block, const double* query, bool cosine, F64x8* first, F64x8* second) {
  F64x8 a = {}, b = {};
  for (size_t lane = 0; lane < kLanes; ++lane) {
    F32x8 narrow;
    __builtin_memcpy(&narrow, block + lane * kBlock, sizeof narrow);
    const F64x8 c = __builtin_convertvector(narrow, F64x8);
    const double q = query[lane];
    if (cosine) {
      a = a + q * c;
      b = b + c * c;
    } else {
      const F64x8 d = c - q;
      a = a + d * d;
    }
  }
  *first = a;
  *second = b;
}

// The sums of one block of 8 lane-major int8 code vectors with their scales: AVX-512 or AVX2
// widening (GCC 12 turns the vector-extension int8 conversion into scalar code), else plain
// vector-extension code.
inline void int8_block_sums_plain(const int8_t* block, const double* scales, const double* query,
                                  bool cosine, F64x8* first, F64x8* second) {
  F64x8 scale;
  __builtin_memcpy(&scale, scales, sizeof scale);
  F64x8 a = {}, b = {};
  for (size_t lane = 0; lane < kLanes; ++lane) {
    I8x8 codes;
    __builtin_memcpy(&codes, block + lane * kBlock, sizeof codes);
    const F64x8 e = __builtin_convertvector(__builtin_convertvector(codes, I32x8), F64x8) * scale;
    const double q = query[lane];
    if (cosine) {
      a = a + q * e;
      b = b + e * e;
    } else {
      const F64x8 d = e - q;
      a = a + d * d;
    }
  }
  *first = a;
  *second = b;
}

#if defined(__x86_64__)
__attribute__((target("avx2,avx512f"))) inline void int8_block_sums_avx512(
    const int8_t* block, const double* scales, const double* query, bool cosine, F64x8* first,
    F64x8* second) {
  const __m512d scale = _mm512_loadu_pd(scales);
  __m512d a = _mm512_setzero_pd(), b = _mm512_setzero_pd();
  for (size_t lane = 0; lane < kLanes; ++lane) {
    const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(block + lane * kBlock));
    const __m512d e =
        _mm512_mul_pd(_mm512_maskz_cvtepi32_pd(0xFF, _mm256_cvtepi8_epi32(bytes)), scale);
    const __m512d q = _mm512_set1_pd(query[lane]);
    if (cosine) {
      a = _mm512_add_pd(a, _mm512_mul_pd(q, e));
      b = _mm512_add_pd(b, _mm512_mul_pd(e, e));
    } else {
      const __m512d d = _mm512_sub_pd(e, q);
      a = _mm512_add_pd(a, _mm512_mul_pd(d, d));
    }
  }
  _mm512_storeu_pd(reinterpret_cast<double*>(first), a);
  _mm512_storeu_pd(reinterpret_cast<double*>(second), b);
}

__attribute__((target("avx2"))) inline void int8_block_sums_avx2(const int8_t* block,
                                                                 const double* scales,
                                                                 const double* query, bool cosine,
                                                                 F64x8* first, F64x8* second) {
  const __m256d scale_lo = _mm256_loadu_pd(scales), scale_hi = _mm256_loadu_pd(scales + 4);
  __m256d a_lo = _mm256_setzero_pd(), a_hi = _mm256_setzero_pd();
  __m256d b_lo = _mm256_setzero_pd(), b_hi = _mm256_setzero_pd();
  for (size_t lane = 0; lane < kLanes; ++lane) {
    const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(block + lane * kBlock));
    const __m256d e_lo = _mm256_mul_pd(_mm256_cvtepi32_pd(_mm_cvtepi8_epi32(bytes)), scale_lo);
    const __m256d e_hi =
        _mm256_mul_pd(_mm256_cvtepi32_pd(_mm_cvtepi8_epi32(_mm_srli_si128(bytes, 4))), scale_hi);
    const __m256d q = _mm256_set1_pd(query[lane]);
    if (cosine) {
      a_lo = _mm256_add_pd(a_lo, _mm256_mul_pd(q, e_lo));
      a_hi = _mm256_add_pd(a_hi, _mm256_mul_pd(q, e_hi));
      b_lo = _mm256_add_pd(b_lo, _mm256_mul_pd(e_lo, e_lo));
      b_hi = _mm256_add_pd(b_hi, _mm256_mul_pd(e_hi, e_hi));
    } else {
      const __m256d d_lo = _mm256_sub_pd(e_lo, q), d_hi = _mm256_sub_pd(e_hi, q);
      a_lo = _mm256_add_pd(a_lo, _mm256_mul_pd(d_lo, d_lo));
      a_hi = _mm256_add_pd(a_hi, _mm256_mul_pd(d_hi, d_hi));
    }
  }
  double* out_a = reinterpret_cast<double*>(first);
  double* out_b = reinterpret_cast<double*>(second);
  _mm256_storeu_pd(out_a, a_lo);
  _mm256_storeu_pd(out_a + 4, a_hi);
  _mm256_storeu_pd(out_b, b_lo);
  _mm256_storeu_pd(out_b + 4, b_hi);
}
#endif

inline void int8_block_sums(const int8_t* block, const double* scales, const double* query,
                            bool cosine, F64x8* first, F64x8* second) {
#if defined(__x86_64__)
  static const int path = __builtin_cpu_supports("avx512f") ? 2
                          : __builtin_cpu_supports("avx2")  ? 1
                                                            : 0;
  if (path == 2) return int8_block_sums_avx512(block, scales, query, cosine, first, second);
  if (path == 1) return int8_block_sums_avx2(block, scales, query, cosine, first, second);
#endif
  int8_block_sums_plain(block, scales, query, cosine, first, second);
}

// The vectors of `v` in blocks of 8, lane-major, as binary32 and as int8 codes with scales (a
// short last block padded with zero vectors, which are never offered).
class Rooflines {
 public:
  explicit Rooflines(const Vectors& v) : count_(v.count) {
    const uint64_t blocks = (count_ + kBlock - 1) / kBlock;
    exact_.assign(blocks * kBlock * kLanes, 0.0f);
    codes_.assign(blocks * kBlock * kLanes, 0);
    scales_.assign(blocks * kBlock, 0.0);
    for (uint64_t i = 0; i < count_; ++i) {
      const uint64_t block = i / kBlock, slot = i % kBlock;
      float largest = 0.0f;
      for (size_t lane = 0; lane < kLanes; ++lane)
        largest = std::max(largest, std::fabs(v.at(i)[lane]));
      const double scale = double(largest) / 127.0;
      scales_[i] = scale;
      for (size_t lane = 0; lane < kLanes; ++lane) {
        const size_t at = (block * kLanes + lane) * kBlock + slot;
        exact_[at] = v.at(i)[lane];
        const double code = scale == 0.0 ? 0.0 : std::nearbyint(double(v.at(i)[lane]) / scale);
        codes_[at] = int8_t(std::clamp(code, -127.0, 127.0));
      }
    }
  }

  // The exact k nearest under `metric`, the store's distance bits.
  Answer exact_top(const float* query, RooflineMetric metric) const {
    return top(query, metric,
               [&](uint64_t block, const double* q, bool cosine, F64x8* a, F64x8* b) {
                 exact_block_sums(&exact_[block * kBlock * kLanes], q, cosine, a, b);
               });
  }

  // The k nearest by the quantized distance.
  Answer int8_top(const float* query, RooflineMetric metric) const {
    return top(query, metric,
               [&](uint64_t block, const double* q, bool cosine, F64x8* a, F64x8* b) {
                 int8_block_sums(&codes_[block * kBlock * kLanes], &scales_[block * kBlock], q,
                                 cosine, a, b);
               });
  }

  // The bytes each scan reads per query.
  double exact_bytes() const { return double(count_ * kLanes * sizeof(float)); }
  double int8_bytes() const { return double(count_ * (kLanes + sizeof(double))); }

 private:
  template <class Sums>
  Answer top(const float* query, RooflineMetric metric, Sums&& sums) const {
    std::array<double, kLanes> q;
    double query_norm = 0.0;
    for (size_t lane = 0; lane < kLanes; ++lane) {
      q[lane] = query[lane];
      query_norm = query_norm + q[lane] * q[lane];
    }
    const bool cosine = metric == RooflineMetric::Cosine;
    RooflineTop best;
    for (uint64_t first = 0; first < count_; first += kBlock) {
      F64x8 a, b;
      sums(first / kBlock, q.data(), cosine, &a, &b);
      const uint64_t in_block = std::min<uint64_t>(kBlock, count_ - first);
      for (size_t slot = 0; slot < in_block; ++slot) {
        const double d =
            cosine ? 1.0 - a[slot] / (std::sqrt(query_norm) * std::sqrt(b[slot])) : a[slot];
        best.offer(d, first + slot + 1);
      }
    }
    return best.take();
  }

  uint64_t count_;
  std::vector<float> exact_;
  std::vector<int8_t> codes_;
  std::vector<double> scales_;
};

// hnswlib's squared L2 and inner-product spaces with every distance computation counted,
// through the space interface's own distance function (the index calls nothing else to compare
// vectors).
class CountingSpace final : public hnswlib::SpaceInterface<float> {
 public:
  CountingSpace(size_t lanes, bool inner_product)
      : inner_(inner_product ? static_cast<hnswlib::SpaceInterface<float>*>(
                                   new hnswlib::InnerProductSpace(lanes))
                             : new hnswlib::L2Space(lanes)) {
    // One counted function per kind for the process: every space of a benchmark has 128 lanes.
    kind_ = inner_product;
    (kind_ ? ip_distance() : l2_distance()) = inner_->get_dist_func();
  }
  ~CountingSpace() override { delete inner_; }
  CountingSpace(const CountingSpace&) = delete;
  CountingSpace& operator=(const CountingSpace&) = delete;

  size_t get_data_size() override { return inner_->get_data_size(); }
  hnswlib::DISTFUNC<float> get_dist_func() override { return kind_ ? &counted_ip : &counted_l2; }
  void* get_dist_func_param() override { return inner_->get_dist_func_param(); }

  // Distance computations since the last take.
  static uint64_t take() { return counter().exchange(0, std::memory_order_relaxed); }

 private:
  static std::atomic<uint64_t>& counter() {
    static std::atomic<uint64_t> c{0};
    return c;
  }
  static hnswlib::DISTFUNC<float>& l2_distance() {
    static hnswlib::DISTFUNC<float> f = nullptr;
    return f;
  }
  static hnswlib::DISTFUNC<float>& ip_distance() {
    static hnswlib::DISTFUNC<float> f = nullptr;
    return f;
  }
  static float counted_l2(const void* a, const void* b, const void* param) {
    counter().fetch_add(1, std::memory_order_relaxed);
    return l2_distance()(a, b, param);
  }
  static float counted_ip(const void* a, const void* b, const void* param) {
    counter().fetch_add(1, std::memory_order_relaxed);
    return ip_distance()(a, b, param);
  }

  hnswlib::SpaceInterface<float>* inner_;
  bool kind_ = false;
};

}  // namespace vector_bench
