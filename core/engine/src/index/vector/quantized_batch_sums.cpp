/*
 * Sums int8 code vectors, each scaled by its own factor, against one binary64 query: squared
 * differences, dot products, or dot products together with the records' own squared norms. Records
 * come either as separate pointers, which the vector paths transpose in chunks on the stack, or
 * already lane-major in groups of eight, which are read in place. The two public sum functions
 * check the span sizes and turn the kind into a template argument; the dispatchers then pick
 * AVX-512, AVX2 or portable loops by path, the wide loops taking whole groups and narrower ones
 * the rest. Each record has its own accumulator, fed in ascending lane order by a separate
 * multiply and add, so how records are grouped does not alter the order of any record's additions.
 */
#include "core/engine/src/index/vector/quantized_batch_sums.h"

#include <algorithm>

#include "core/kernel/src/base/panic.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace zorvial::engine {

namespace {

// Records side by side in one group: the width of an AVX-512 register of binary64.
constexpr size_t kGroup = 8;
// Lanes transposed at a time into the stack buffer of the vector paths.
constexpr size_t kChunk = 256;

// Works on B records in step, one query lane at a time, so the inner loop runs over records and
// can be vectorised without reordering any record's own sum. `first` and `second` are written once
// at the end and need room for B values each.
template <QuantizedSums K, size_t B>
void portable_group(const int8_t* const* records, const double* scales,
                    std::span<const double> query, double* first, double* second) {
  // One accumulator per record. Splitting a record's lanes over several partial sums would round
  // differently and give other bits than the remaining paths.
  double sum_a[B] = {};
  double sum_b[B] = {};
  for (size_t lane = 0; lane < query.size(); ++lane) {
    const double q = query[lane];
#pragma GCC unroll 8
    for (size_t b = 0; b < B; ++b) {
      // Code -3 at scale 0.5 gives e = -1.5. With q = 2 the squared difference adds (-3.5)^2 =
      // 12.25, the dot product adds -3, and the norm adds 2.25.
      const double e = static_cast<double>(records[b][lane]) * scales[b];
      if constexpr (K == QuantizedSums::SquaredDifference) {
        const double diff = e - q;
        sum_a[b] = sum_a[b] + diff * diff;
      } else {
        sum_a[b] = sum_a[b] + q * e;
        if constexpr (K == QuantizedSums::DotAndNorm) sum_b[b] = sum_b[b] + e * e;
      }
    }
  }
  // sum_b is still zero for the kinds without a norm, so `second` is written with zeros then
  // rather than left as it was.
  for (size_t b = 0; b < B; ++b) {
    first[b] = sum_a[b];
    second[b] = sum_b[b];
  }
}

// Takes whole groups of eight, then single records: 19 records run as two groups and three
// singles. An empty batch touches nothing, and an empty query gives zero sums.
template <QuantizedSums K>
void portable(std::span<const int8_t* const> records, std::span<const double> scales,
              std::span<const double> query, std::span<double> first, std::span<double> second) {
  size_t at = 0;
  for (; at + kGroup <= records.size(); at += kGroup)
    portable_group<K, kGroup>(&records[at], &scales[at], query, &first[at], &second[at]);
  for (; at < records.size(); ++at)
    portable_group<K, 1>(&records[at], &scales[at], query, &first[at], &second[at]);
}

#if defined(__x86_64__)

// Lanes [from, to) of eight records, lane-major: out[(lane - from) * 8 + b] = records[b][lane].
// Sixteen lanes at a time by byte, word and double-word interleaves (SSE2, every x86-64).
void transpose_group(const int8_t* const* records, size_t from, size_t to, int8_t* out) {
  size_t lane = from;
  // The bound keeps each 16-byte load inside the record: a vector whose length is no multiple of
  // 16 must not be read past its last lane.
  for (; lane + 16 <= to; lane += 16) {
    __m128i r[8];
#pragma GCC unroll 8
    for (size_t b = 0; b < 8; ++b)
      r[b] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(records[b] + lane));
    __m128i a[8], w[8];
#pragma GCC unroll 8
    for (size_t p = 0; p < 4; ++p) {
      // a[2p] now alternates the bytes of records 2p and 2p + 1 for lanes 0-7, and a[2p + 1] does
      // so for lanes 8-15.
      a[2 * p] = _mm_unpacklo_epi8(r[2 * p], r[2 * p + 1]);
      a[2 * p + 1] = _mm_unpackhi_epi8(r[2 * p], r[2 * p + 1]);
    }
// w[0..3]: lanes 0-3, 4-7, 8-11, 12-15 of records 0-3; w[4..7] the same of records 4-7.
#pragma GCC unroll 8
    for (size_t h = 0; h < 2; ++h) {
      w[4 * h + 0] = _mm_unpacklo_epi16(a[4 * h + 0], a[4 * h + 2]);
      w[4 * h + 1] = _mm_unpackhi_epi16(a[4 * h + 0], a[4 * h + 2]);
      w[4 * h + 2] = _mm_unpacklo_epi16(a[4 * h + 1], a[4 * h + 3]);
      w[4 * h + 3] = _mm_unpackhi_epi16(a[4 * h + 1], a[4 * h + 3]);
    }
    // A lane takes eight bytes, one per record, so each 16-byte store below holds two whole lanes.
    // The stores are unaligned because `out` may be a caller's buffer.
    auto* to_lane = reinterpret_cast<__m128i*>(out + (lane - from) * 8);
#pragma GCC unroll 8
    for (size_t quarter = 0; quarter < 4; ++quarter) {
      // Joins the four bytes of records 0-3 with those of records 4-7, which completes a lane.
      // Quarter 1, for example, writes lanes 4 and 5 here and lanes 6 and 7 with the next store.
      _mm_storeu_si128(to_lane + 2 * quarter, _mm_unpacklo_epi32(w[quarter], w[4 + quarter]));
      _mm_storeu_si128(to_lane + 2 * quarter + 1, _mm_unpackhi_epi32(w[quarter], w[4 + quarter]));
    }
  }
  // At most 15 lanes are left, copied byte by byte: of 100 lanes, 96 went through the registers
  // and 4 come here.
  for (; lane < to; ++lane)
    for (size_t b = 0; b < 8; ++b) out[(lane - from) * 8 + b] = records[b][lane];
}

// transpose_group with AVX-512 byte shuffles: 64 lanes at a time, the same interleaves in each
// 128-bit quarter of the registers, then the quarters regrouped so that every store writes
// eight whole lanes; the lanes past the last 64 go to transpose_group.
__attribute__((target("avx512f,avx512bw"))) void transpose_group_avx512(
    const int8_t* const* records, size_t from, size_t to, int8_t* out) {
  size_t lane = from;
  for (; lane + 64 <= to; lane += 64) {
    // Each register holds 64 consecutive lanes of one record. The unpack instructions work within
    // 128-bit quarters, so quarter c sees just lanes 16c to 16c + 15, and the lanes leave the
    // interleaves out of order across quarters.
    __m512i r[8];
#pragma GCC unroll 8
    for (size_t b = 0; b < 8; ++b) r[b] = _mm512_loadu_si512(records[b] + lane);
    __m512i a[8], w[8], x[8];
#pragma GCC unroll 8
    for (size_t p = 0; p < 4; ++p) {
      a[2 * p] = _mm512_unpacklo_epi8(r[2 * p], r[2 * p + 1]);
      a[2 * p + 1] = _mm512_unpackhi_epi8(r[2 * p], r[2 * p + 1]);
    }
#pragma GCC unroll 8
    for (size_t h = 0; h < 2; ++h) {
      w[4 * h + 0] = _mm512_unpacklo_epi16(a[4 * h + 0], a[4 * h + 2]);
      w[4 * h + 1] = _mm512_unpackhi_epi16(a[4 * h + 0], a[4 * h + 2]);
      w[4 * h + 2] = _mm512_unpacklo_epi16(a[4 * h + 1], a[4 * h + 3]);
      w[4 * h + 3] = _mm512_unpackhi_epi16(a[4 * h + 1], a[4 * h + 3]);
    }
    // x[k], quarter c: lanes 16c + 2k and 16c + 2k + 1 of the eight records.
#pragma GCC unroll 8
    for (size_t quarter = 0; quarter < 4; ++quarter) {
      // The mask 0xFFFF keeps all sixteen double-words, so the result is that of the unmasked
      // interleave.
      x[2 * quarter] = _mm512_maskz_unpacklo_epi32(0xFFFF, w[quarter], w[4 + quarter]);
      x[2 * quarter + 1] = _mm512_maskz_unpackhi_epi32(0xFFFF, w[quarter], w[4 + quarter]);
    }
    // Quarter c of x[4h .. 4h + 3] together: lanes 16c + 8h .. 16c + 8h + 7.
    int8_t* to_lane = out + (lane - from) * 8;
#pragma GCC unroll 2
    for (size_t h = 0; h < 2; ++h) {
      const __m512i* q = x + 4 * h;
      // t0 and t2 gather quarters 0 and 1 of their two sources, t1 and t3 quarters 2 and 3. The
      // second round of shuffles then picks one quarter number from all four sources, which puts
      // eight consecutive lanes in one register.
      const __m512i t0 = _mm512_maskz_shuffle_i64x2(0xFF, q[0], q[1], _MM_SHUFFLE(1, 0, 1, 0));
      const __m512i t1 = _mm512_maskz_shuffle_i64x2(0xFF, q[0], q[1], _MM_SHUFFLE(3, 2, 3, 2));
      const __m512i t2 = _mm512_maskz_shuffle_i64x2(0xFF, q[2], q[3], _MM_SHUFFLE(1, 0, 1, 0));
      const __m512i t3 = _mm512_maskz_shuffle_i64x2(0xFF, q[2], q[3], _MM_SHUFFLE(3, 2, 3, 2));
      // The four stores of one h are 16 lanes apart and the two values of h interleave them, so
      // together they fill all 64 lanes. With h = 1 the third store writes lanes 40-47, at byte
      // 320 of this block.
      _mm512_storeu_si512(to_lane + (0 + 8 * h) * 8,
                          _mm512_maskz_shuffle_i64x2(0xFF, t0, t2, _MM_SHUFFLE(2, 0, 2, 0)));
      _mm512_storeu_si512(to_lane + (16 + 8 * h) * 8,
                          _mm512_maskz_shuffle_i64x2(0xFF, t0, t2, _MM_SHUFFLE(3, 1, 3, 1)));
      _mm512_storeu_si512(to_lane + (32 + 8 * h) * 8,
                          _mm512_maskz_shuffle_i64x2(0xFF, t1, t3, _MM_SHUFFLE(2, 0, 2, 0)));
      _mm512_storeu_si512(to_lane + (48 + 8 * h) * 8,
                          _mm512_maskz_shuffle_i64x2(0xFF, t1, t3, _MM_SHUFFLE(3, 1, 3, 1)));
    }
  }
  // transpose_group counts its output from its own `from`, so the output pointer must be advanced
  // by the lanes already written. Of 100 lanes, 64 are done above and 36 go there.
  if (lane < to) transpose_group(records, lane, to, out + (lane - from) * 8);
}

// The sums of one group of eight over lanes [from, to), lane-major at `lanes` (lane from + i of
// record b at lanes[i * 8 + b]), added to the accumulators.
template <QuantizedSums K>
__attribute__((target("avx2"))) inline void avx2_lanes(const int8_t* lanes,
                                                       std::span<const double> query, size_t from,
                                                       size_t to, __m256d scale_lo,
                                                       __m256d scale_hi, __m256d* sums) {
  // The accumulators come in through `sums` and go back at the end, so calls on consecutive chunks
  // continue the same sums. Entries 0 and 1 are the first output of records 0-3 and 4-7; entries 2
  // and 3 are the second output of the same records.
  __m256d a_lo = sums[0], a_hi = sums[1], b_lo = sums[2], b_hi = sums[3];
  for (size_t lane = from; lane < to; ++lane) {
    // Loads exactly the eight codes of this lane. The widening reads the lowest four bytes, hence
    // the shift by four bytes that brings records 4-7 down for e_hi.
    const __m128i codes =
        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(lanes + (lane - from) * 8));
    const __m256d e_lo = _mm256_mul_pd(_mm256_cvtepi32_pd(_mm_cvtepi8_epi32(codes)), scale_lo);
    const __m256d e_hi =
        _mm256_mul_pd(_mm256_cvtepi32_pd(_mm_cvtepi8_epi32(_mm_srli_si128(codes, 4))), scale_hi);
    const __m256d q = _mm256_set1_pd(query[lane]);
    if constexpr (K == QuantizedSums::SquaredDifference) {
      const __m256d d_lo = _mm256_sub_pd(e_lo, q);
      const __m256d d_hi = _mm256_sub_pd(e_hi, q);
      // Multiply and add stay two steps, each rounding as in the portable loop; a fused
      // multiply-add would round once and could change the low bits.
      a_lo = _mm256_add_pd(a_lo, _mm256_mul_pd(d_lo, d_lo));
      a_hi = _mm256_add_pd(a_hi, _mm256_mul_pd(d_hi, d_hi));
    } else {
      a_lo = _mm256_add_pd(a_lo, _mm256_mul_pd(q, e_lo));
      a_hi = _mm256_add_pd(a_hi, _mm256_mul_pd(q, e_hi));
      if constexpr (K == QuantizedSums::DotAndNorm) {
        b_lo = _mm256_add_pd(b_lo, _mm256_mul_pd(e_lo, e_lo));
        b_hi = _mm256_add_pd(b_hi, _mm256_mul_pd(e_hi, e_hi));
      }
    }
  }
  sums[0] = a_lo, sums[1] = a_hi, sums[2] = b_lo, sums[3] = b_hi;
}

// Writes eight values to each output, whatever the kind, so both must have room for a full group.
__attribute__((target("avx2"))) inline void avx2_store(const __m256d* sums, double* first,
                                                       double* second) {
  _mm256_storeu_pd(first, sums[0]);
  _mm256_storeu_pd(first + 4, sums[1]);
  _mm256_storeu_pd(second, sums[2]);
  _mm256_storeu_pd(second + 4, sums[3]);
}

template <QuantizedSums K>
__attribute__((target("avx2"))) void avx2_group(const int8_t* const* records, const double* scales,
                                                std::span<const double> query, double* first,
                                                double* second) {
  // 2048 bytes, enough for 256 lanes of eight records. The chunk bounds the stack use whatever the
  // length of the query.
  alignas(32) int8_t lanes[kChunk * 8];
  const __m256d scale_lo = _mm256_loadu_pd(scales);
  const __m256d scale_hi = _mm256_loadu_pd(scales + 4);
  __m256d sums[4] = {_mm256_setzero_pd(), _mm256_setzero_pd(), _mm256_setzero_pd(),
                     _mm256_setzero_pd()};
  // The sums live outside this loop and carry over from chunk to chunk: 600 lanes run as 256, 256
  // and 88. Chunks must go in ascending order to keep the order of additions.
  for (size_t from = 0; from < query.size(); from += kChunk) {
    const size_t to = std::min(query.size(), from + kChunk);
    transpose_group(records, from, to, lanes);
    avx2_lanes<K>(lanes, query, from, to, scale_lo, scale_hi, sums);
  }
  avx2_store(sums, first, second);
}

// avx2_group over a group already lane-major for all its lanes.
template <QuantizedSums K>
__attribute__((target("avx2"))) void avx2_lane_major(const int8_t* lanes, const double* scales,
                                                     std::span<const double> query, double* first,
                                                     double* second) {
  __m256d sums[4] = {_mm256_setzero_pd(), _mm256_setzero_pd(), _mm256_setzero_pd(),
                     _mm256_setzero_pd()};
  // The codes are read where they lie, with no chunks and no buffer, so `from` is 0 and the row
  // index is the lane itself.
  avx2_lanes<K>(lanes, query, 0, query.size(), _mm256_loadu_pd(scales), _mm256_loadu_pd(scales + 4),
                sums);
  avx2_store(sums, first, second);
}

// Eight codes as binary64 (the masked form: GCC 12 warns of the plain one's undefined source).
__attribute__((target("avx512f"))) inline __m512d widen_codes(const int8_t* codes) {
  // An eight-byte load, not sixteen: on the last lane of a group a wider one would read past the
  // end of the codes.
  const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(codes));
  return _mm512_maskz_cvtepi32_pd(0xFF, _mm256_cvtepi8_epi32(bytes));
}

// The sums of two groups of eight over lanes [from, to), each lane-major (lane from + i of
// record b at lanes_k[i * 8 + b]), added to the accumulators: two chains of sums in flight.
template <QuantizedSums K>
__attribute__((target("avx512f,avx512bw"))) inline void avx512_lanes(
    const int8_t* lanes_0, const int8_t* lanes_1, std::span<const double> query, size_t from,
    size_t to, __m512d scale_0, __m512d scale_1, __m512d* sums) {
  // Entries 0 and 1 are the first output of records 0-7 and 8-15, entries 2 and 3 their second
  // output. The two groups never mix, so neither affects the other's sums.
  __m512d a_0 = sums[0], a_1 = sums[1], b_0 = sums[2], b_1 = sums[3];
  for (size_t lane = from; lane < to; ++lane) {
    const size_t row = (lane - from) * 8;
    const __m512d e_0 = _mm512_mul_pd(widen_codes(lanes_0 + row), scale_0);
    const __m512d e_1 = _mm512_mul_pd(widen_codes(lanes_1 + row), scale_1);
    const __m512d q = _mm512_set1_pd(query[lane]);
    if constexpr (K == QuantizedSums::SquaredDifference) {
      const __m512d d_0 = _mm512_sub_pd(e_0, q);
      const __m512d d_1 = _mm512_sub_pd(e_1, q);
      a_0 = _mm512_add_pd(a_0, _mm512_mul_pd(d_0, d_0));
      a_1 = _mm512_add_pd(a_1, _mm512_mul_pd(d_1, d_1));
    } else {
      a_0 = _mm512_add_pd(a_0, _mm512_mul_pd(q, e_0));
      a_1 = _mm512_add_pd(a_1, _mm512_mul_pd(q, e_1));
      if constexpr (K == QuantizedSums::DotAndNorm) {
        b_0 = _mm512_add_pd(b_0, _mm512_mul_pd(e_0, e_0));
        b_1 = _mm512_add_pd(b_1, _mm512_mul_pd(e_1, e_1));
      }
    }
  }
  sums[0] = a_0, sums[1] = a_1, sums[2] = b_0, sums[3] = b_1;
}

__attribute__((target("avx512f"))) inline void avx512_store(const __m512d* sums, double* first,
                                                            double* second) {
  _mm512_storeu_pd(first, sums[0]);
  _mm512_storeu_pd(first + 8, sums[1]);
  _mm512_storeu_pd(second, sums[2]);
  _mm512_storeu_pd(second + 8, sums[3]);
}

// Two groups of eight at once, so that two chains of sums are in flight.
template <QuantizedSums K>
__attribute__((target("avx512f,avx512bw"))) void avx512_pair(const int8_t* const* records,
                                                             const double* scales,
                                                             std::span<const double> query,
                                                             double* first, double* second) {
  alignas(64) int8_t lanes[2][kChunk * 8];
  const __m512d scale_0 = _mm512_loadu_pd(scales);
  const __m512d scale_1 = _mm512_loadu_pd(scales + 8);
  __m512d sums[4] = {_mm512_setzero_pd(), _mm512_setzero_pd(), _mm512_setzero_pd(),
                     _mm512_setzero_pd()};
  for (size_t from = 0; from < query.size(); from += kChunk) {
    const size_t to = std::min(query.size(), from + kChunk);
    // Both groups are transposed for the same lanes before summing, as avx512_lanes walks the two
    // buffers with one row index.
    transpose_group_avx512(records, from, to, lanes[0]);
    transpose_group_avx512(records + 8, from, to, lanes[1]);
    avx512_lanes<K>(lanes[0], lanes[1], query, from, to, scale_0, scale_1, sums);
  }
  avx512_store(sums, first, second);
}

// avx512_pair over two groups already lane-major for all their lanes.
template <QuantizedSums K>
__attribute__((target("avx512f,avx512bw"))) void avx512_lane_major(const int8_t* lanes_0,
                                                                   const int8_t* lanes_1,
                                                                   const double* scales,
                                                                   std::span<const double> query,
                                                                   double* first, double* second) {
  __m512d sums[4] = {_mm512_setzero_pd(), _mm512_setzero_pd(), _mm512_setzero_pd(),
                     _mm512_setzero_pd()};
  avx512_lanes<K>(lanes_0, lanes_1, query, 0, query.size(), _mm512_loadu_pd(scales),
                  _mm512_loadu_pd(scales + 8), sums);
  avx512_store(sums, first, second);
}

// Narrows step by step with one shared position: 29 records on the AVX-512 path run as a pair of
// groups (16), one AVX2 group (8) and a filled-up group (5). That path therefore needs AVX2 as
// well.
template <QuantizedSums K>
void vectorised(SumsPath path, std::span<const int8_t* const> records,
                std::span<const double> scales, std::span<const double> query,
                std::span<double> first, std::span<double> second) {
  size_t at = 0;
  if (path == SumsPath::Avx512) {
    for (; at + 2 * kGroup <= records.size(); at += 2 * kGroup)
      avx512_pair<K>(&records[at], &scales[at], query, &first[at], &second[at]);
  }
  for (; at + kGroup <= records.size(); at += kGroup)
    avx2_group<K>(&records[at], &scales[at], query, &first[at], &second[at]);
  const size_t left = records.size() - at;
  // With one record left the portable loop handles it, and with none it does nothing. Returning
  // here also keeps `left - 1` below from wrapping round at zero.
  if (left < 2) {
    portable<K>(records.subspan(at), scales.subspan(at), query, first.subspan(at),
                second.subspan(at));
    return;
  }
  // A short group is filled up with its last record, whose extra sums are not read: each
  // record's sums are its own, so the others' bits do not change, and a group costs about
  // what one record costs alone.
  const int8_t* group[kGroup];
  double group_scales[kGroup], group_first[kGroup], group_second[kGroup];
  for (size_t slot = 0; slot < kGroup; ++slot) {
    // With three records left, the slots take records 0, 1, 2, 2, 2, 2, 2, 2 counted from `at`.
    const size_t from = at + std::min(slot, left - 1);
    group[slot] = records[from];
    group_scales[slot] = scales[from];
  }
  // The group writes eight values per output, more than the spans have left, so it goes to local
  // arrays and just the first `left` values are copied out.
  avx2_group<K>(group, group_scales, query, group_first, group_second);
  std::copy_n(group_first, left, &first[at]);
  std::copy_n(group_second, left, &second[at]);
}

#endif

template <QuantizedSums K>
void dispatch(SumsPath path, std::span<const int8_t* const> records, std::span<const double> scales,
              std::span<const double> query, std::span<double> first, std::span<double> second) {
#if defined(__x86_64__)
  // The CPU must support the path passed in, because the vector functions are compiled for their
  // own instruction sets. On other platforms the path is ignored and the portable loops do all the
  // work.
  if (path != SumsPath::Portable) return vectorised<K>(path, records, scales, query, first, second);
#endif
  (void)path;
  portable<K>(records, scales, query, first, second);
}

// Portable sums of one lane-major group of eight.
template <QuantizedSums K>
void portable_lane_major(const int8_t* lanes, const double* scales, std::span<const double> query,
                         double* first, double* second) {
  // The same arithmetic as portable_group, with record b's code for a lane read from lanes[lane *
  // 8 + b] instead of through a pointer per record.
  double sum_a[kGroup] = {};
  double sum_b[kGroup] = {};
  for (size_t lane = 0; lane < query.size(); ++lane) {
    const double q = query[lane];
    for (size_t b = 0; b < kGroup; ++b) {
      const double e = static_cast<double>(lanes[lane * kGroup + b]) * scales[b];
      if constexpr (K == QuantizedSums::SquaredDifference) {
        const double diff = e - q;
        sum_a[b] = sum_a[b] + diff * diff;
      } else {
        sum_a[b] = sum_a[b] + q * e;
        if constexpr (K == QuantizedSums::DotAndNorm) sum_b[b] = sum_b[b] + e * e;
      }
    }
  }
  for (size_t b = 0; b < kGroup; ++b) {
    first[b] = sum_a[b];
    second[b] = sum_b[b];
  }
}

template <QuantizedSums K>
void lane_major_dispatch(SumsPath path, const int8_t* codes, std::span<const double> scales,
                         std::span<const double> query, std::span<double> first,
                         std::span<double> second) {
  const size_t groups = scales.size() / kGroup;
  // Bytes per group: with a query of 100 lanes a group takes 800 bytes, and group 2 starts at byte
  // 1600.
  const size_t stride = query.size() * kGroup;
  // The loops share g, each taking up where the one before stopped: seven groups on the AVX-512
  // path run as three pairs and one AVX2 group, and the portable loop then finds none left.
  size_t g = 0;
#if defined(__x86_64__)
  if (path == SumsPath::Avx512) {
    for (; g + 2 <= groups; g += 2)
      avx512_lane_major<K>(codes + g * stride, codes + (g + 1) * stride, &scales[g * kGroup], query,
                           &first[g * kGroup], &second[g * kGroup]);
  }
  if (path != SumsPath::Portable) {
    for (; g < groups; ++g)
      avx2_lane_major<K>(codes + g * stride, &scales[g * kGroup], query, &first[g * kGroup],
                         &second[g * kGroup]);
  }
#endif
  (void)path;
  for (; g < groups; ++g)
    portable_lane_major<K>(codes + g * stride, &scales[g * kGroup], query, &first[g * kGroup],
                           &second[g * kGroup]);
}

}  // namespace

// `codes` has no length of its own: it must hold scales.size() * query.size() bytes, group after
// group, each laid out as lane_major_group writes it. Sixteen records of 100 lanes take 1600
// bytes.
void quantized_lane_major_sums(QuantizedSums kind, const int8_t* codes,
                               std::span<const double> scales, std::span<const double> query,
                               std::span<double> first, std::span<double> second, SumsPath path) {
  // A record count that is no multiple of eight would be rounded down in the dispatcher and leave
  // the last outputs unwritten, so partial groups are refused here.
  ZV_ASSERT(scales.size() % kGroup == 0 && first.size() == scales.size() &&
                second.size() == scales.size(),
            "quantized_lane_major_sums takes whole groups, one scale and two outputs per record");
  // The kind is settled once here, so the lane loops are compiled per kind and carry no branch on
  // it.
  switch (kind) {
    case QuantizedSums::SquaredDifference:
      return lane_major_dispatch<QuantizedSums::SquaredDifference>(path, codes, scales, query,
                                                                   first, second);
    case QuantizedSums::Dot:
      return lane_major_dispatch<QuantizedSums::Dot>(path, codes, scales, query, first, second);
    case QuantizedSums::DotAndNorm:
      return lane_major_dispatch<QuantizedSums::DotAndNorm>(path, codes, scales, query, first,
                                                            second);
  }
}

// Reads eight record pointers of `dimension` codes each and writes dimension * 8 bytes to `out`.
// The layout is the same whichever branch runs, so a group built here can be summed by any path.
void lane_major_group(const int8_t* const* records, size_t dimension, int8_t* out) {
#if defined(__x86_64__)
  if (best_sums_path() == SumsPath::Avx512)
    return transpose_group_avx512(records, 0, dimension, out);
  // Also taken when the best path is portable, as this transpose needs just SSE2.
  return transpose_group(records, 0, dimension, out);
#else
  for (size_t lane = 0; lane < dimension; ++lane)
    for (size_t b = 0; b < kGroup; ++b) out[lane * kGroup + b] = records[b][lane];
#endif
}

// Ordered from narrowest to widest, which best_sums_path relies on when it takes the last entry.
// The portable path is put in first, so the list is never empty.
std::vector<SumsPath> available_sums_paths() {
  std::vector<SumsPath> paths{SumsPath::Portable};
#if defined(__x86_64__)
  if (__builtin_cpu_supports("avx2")) paths.push_back(SumsPath::Avx2);
  // AVX2 is asked for again because the AVX-512 path hands its odd group and its remainder to AVX2
  // code.
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512f") &&
      __builtin_cpu_supports("avx512bw"))
    paths.push_back(SumsPath::Avx512);
#endif
  return paths;
}

SumsPath best_sums_path() {
  // The CPU is queried on the first call and the answer kept; initialisation of a local static is
  // thread-safe.
  static const SumsPath best = available_sums_paths().back();
  return best;
}

// Each record must have at least query.size() codes, since the pointers carry no length. Outputs
// match records by position, and `second` holds zeros unless the kind is DotAndNorm.
void quantized_batch_sums(QuantizedSums kind, std::span<const int8_t* const> records,
                          std::span<const double> scales, std::span<const double> query,
                          std::span<double> first, std::span<double> second, SumsPath path) {
  // The loops below index scales and outputs by record position without further checks, so unequal
  // sizes must stop here.
  ZV_ASSERT(scales.size() == records.size() && first.size() == records.size() &&
                second.size() == records.size(),
            "quantized_batch_sums takes one scale and two outputs per record");
  switch (kind) {
    case QuantizedSums::SquaredDifference:
      return dispatch<QuantizedSums::SquaredDifference>(path, records, scales, query, first,
                                                        second);
    case QuantizedSums::Dot:
      return dispatch<QuantizedSums::Dot>(path, records, scales, query, first, second);
    case QuantizedSums::DotAndNorm:
      return dispatch<QuantizedSums::DotAndNorm>(path, records, scales, query, first, second);
  }
}

}  // namespace zorvial::engine
