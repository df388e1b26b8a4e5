#include "core/engine/src/index/vector/quantized_vector.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "core/engine/src/index/vector/vector_metric.h"
#include "core/kernel/src/base/panic.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace zorvial::engine {

using kernel::Bytes;

namespace {

constexpr uint32_t kMagnitudeBits = 0x7FFFFFFFu;
constexpr uint32_t kNonFiniteBits = 0x7F800000u;
// Just below a half: q + copysign(this, q) truncates to q rounded half away from zero for every
// q, where 0.5 would carry the largest double below a half up to 1.
constexpr double kBelowHalf = 0.49999999999999994;
// How near a half a quotient taken by the reciprocal must lie for the lanes to be divided:
// 2^-40, well past the 2^-44 the two ways may differ by plus the 2^-45 the addition may move.
constexpr double kHalfMargin = 0x1p-40;

uint32_t lane_bits(const uint8_t* stored, size_t lane) {
  return kernel::load_le<uint32_t>(stored + 4 * lane);
}

// The largest lane magnitude as binary32 bits without the sign: non-negative binary32 values
// order as their bits do, so this is max |lane|, and it is kNonFiniteBits or more exactly when
// some lane is infinite or NaN.
uint32_t portable_largest_bits(const uint8_t* stored, size_t lanes) {
  uint32_t largest = 0;
  for (size_t lane = 0; lane < lanes; ++lane)
    largest = std::max(largest, lane_bits(stored, lane) & kMagnitudeBits);
  return largest;
}

uint8_t code_of(double q) {
  const double rounded = std::trunc(q + std::copysign(kBelowHalf, q));
  return static_cast<uint8_t>(static_cast<int8_t>(std::clamp(rounded, -127.0, 127.0)));
}

void portable_codes(const uint8_t* stored, size_t from, size_t lanes, double scale,
                    uint8_t* codes) {
  for (size_t lane = from; lane < lanes; ++lane)
    codes[lane] =
        code_of(static_cast<double>(std::bit_cast<float>(lane_bits(stored, lane))) / scale);
}

#if defined(__x86_64__)

[[gnu::target("avx2")]] uint32_t avx2_largest_bits(const uint8_t* stored, size_t lanes) {
  const __m256i magnitude = _mm256_set1_epi32(int(kMagnitudeBits));
  __m256i largest = _mm256_setzero_si256();
  size_t lane = 0;
  for (; lane + 8 <= lanes; lane += 8) {
    const __m256i bits = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(stored + 4 * lane));
    largest = _mm256_max_epu32(largest, _mm256_and_si256(bits, magnitude));
  }
  alignas(32) uint32_t parts[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(parts), largest);
  uint32_t out = portable_largest_bits(stored + 4 * lane, lanes - lane);
  for (uint32_t part : parts) out = std::max(out, part);
  return out;
}

// Four lanes' codes from their quotients q = lane / scale, as code_of computes them: the same
// addition, truncation and clamp, each correctly rounded per lane.
[[gnu::target("avx2")]] inline __m128i avx2_four_codes(__m256d q) {
  const __m256d sign = _mm256_and_pd(q, _mm256_set1_pd(-0.0));
  const __m256d half = _mm256_or_pd(sign, _mm256_set1_pd(kBelowHalf));
  const __m256d rounded =
      _mm256_round_pd(_mm256_add_pd(q, half), _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
  const __m256d clamped =
      _mm256_min_pd(_mm256_max_pd(rounded, _mm256_set1_pd(-127.0)), _mm256_set1_pd(127.0));
  return _mm256_cvttpd_epi32(clamped);
}

// Whether some lane of r lies within kHalfMargin of a half, k + 0.5 (its magnitude less its
// floor is exact).
[[gnu::target("avx2")]] inline bool avx2_near_half(__m256d r) {
  const __m256d magnitude = _mm256_andnot_pd(_mm256_set1_pd(-0.0), r);
  const __m256d fraction = _mm256_sub_pd(
      magnitude, _mm256_round_pd(magnitude, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC));
  const __m256d off =
      _mm256_andnot_pd(_mm256_set1_pd(-0.0), _mm256_sub_pd(fraction, _mm256_set1_pd(0.5)));
  return _mm256_movemask_pd(_mm256_cmp_pd(off, _mm256_set1_pd(kHalfMargin), _CMP_LE_OQ)) != 0;
}

// The codes of eight lanes at a time. A code depends on its quotient only through which of
// the intervals between consecutive halves k + 0.5 it lies in (up to the last ulps of the
// rounding's addition, within 2^-45 for |q| <= 128). So each quotient is first taken as
// lane x (1 / scale), within three roundings (under 2^-44) of lane / scale because |q| stays
// below 128; where no lane of the eight lies within kHalfMargin of a half, that product is in
// the quotient's interval and gives its code, and otherwise the eight are divided after all.
[[gnu::target("avx2")]] void avx2_codes(const uint8_t* stored, size_t lanes, double scale,
                                        uint8_t* codes) {
  const __m256d divisor = _mm256_set1_pd(scale);
  const __m256d reciprocal = _mm256_set1_pd(1.0 / scale);
  size_t lane = 0;
  for (; lane + 8 <= lanes; lane += 8) {
    const __m256 x = _mm256_loadu_ps(reinterpret_cast<const float*>(stored + 4 * lane));
    const __m256d x_low = _mm256_cvtps_pd(_mm256_castps256_ps128(x));
    const __m256d x_high = _mm256_cvtps_pd(_mm256_extractf128_ps(x, 1));
    __m256d q_low = _mm256_mul_pd(x_low, reciprocal);
    __m256d q_high = _mm256_mul_pd(x_high, reciprocal);
    if (avx2_near_half(q_low) || avx2_near_half(q_high)) [[unlikely]] {
      q_low = _mm256_div_pd(x_low, divisor);
      q_high = _mm256_div_pd(x_high, divisor);
    }
    // Every code lies in -127..127, so the saturating packs keep it.
    const __m128i words = _mm_packs_epi32(avx2_four_codes(q_low), avx2_four_codes(q_high));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(codes + lane), _mm_packs_epi16(words, words));
  }
  portable_codes(stored, lane, lanes, scale, codes);
}

#endif

uint32_t largest_bits(const uint8_t* stored, size_t lanes, SumsPath path) {
#if defined(__x86_64__)
  if (path != SumsPath::Portable) return avx2_largest_bits(stored, lanes);
#endif
  (void)path;
  return portable_largest_bits(stored, lanes);
}

void quantize_codes(const uint8_t* stored, size_t lanes, double scale, uint8_t* codes,
                    SumsPath path) {
#if defined(__x86_64__)
  if (path != SumsPath::Portable) return avx2_codes(stored, lanes, scale, codes);
#endif
  (void)path;
  portable_codes(stored, 0, lanes, scale, codes);
}

}  // namespace

Result<void> check_quantized_vector_descriptor(const IndexDescriptor& d) {
  if (d.family != IndexFamily::QuantizedVector || d.kind.code != Kind::Vector ||
      d.kind.dimension == 0 || d.kind.dimension > kMaxVectorDimension)
    return corrupt("quantized vector descriptor family/kind");
  return {};
}

Result<std::vector<uint8_t>> quantize_sidecar(Bytes locator, Bytes stored, uint64_t dimension) {
  std::vector<uint8_t> value;
  ZV_TRY(quantize_sidecar_into(locator, stored, dimension, value));
  return value;
}

// check_exact_vector_sidecar's tests, in its order, with the largest magnitude found in the
// same pass; then the lane count; then scale = max |lane| / 127 and the codes.
Result<void> quantize_sidecar_into(Bytes locator, Bytes stored, uint64_t dimension,
                                   std::vector<uint8_t>& out, SumsPath path) {
  ZV_ASSERT(locator.size() == 6, "a quantized entry's locator is 6 bytes");
  if (dimension > SIZE_MAX / 4 || stored.size() != dimension * 4)
    return corrupt("exact vector sidecar length");
  const size_t lanes = stored.size() / 4;
  const uint32_t largest = largest_bits(stored.data(), lanes, path);
  if (largest >= kNonFiniteBits) return corrupt("non-finite exact vector sidecar");
  if (lanes == 0 || lanes > kMaxVectorDimension)
    return corrupt("valid f32 vector could not be quantized");
  const double scale = static_cast<double>(std::bit_cast<float>(largest)) / 127.0;

  out.resize(kQuantizedHeaderSize + lanes);
  std::copy(locator.begin(), locator.end(), out.begin());
  kernel::store_le<double>(out.data() + 6, scale);
  uint8_t* codes = out.data() + kQuantizedHeaderSize;
  if (scale == 0.0) {
    std::fill_n(codes, lanes, uint8_t{0});
    return {};
  }
  quantize_codes(stored.data(), lanes, scale, codes, path);
  return {};
}

Result<QuantizedVector> decode_quantized_entry(Bytes value, uint64_t dimension) {
  if (dimension > SIZE_MAX - kQuantizedHeaderSize ||
      value.size() != dimension + kQuantizedHeaderSize)
    return corrupt("quantized vector entry length");
  if (value[0] == 0 && value[1] == 0 && value[2] == 0 && value[3] == 0)
    return corrupt("exact vector locator layout");
  if (dimension == 0 || dimension > kMaxVectorDimension)
    return corrupt("quantized vector entry codec");
  const double scale = quantized_scale(value);
  if (!std::isfinite(scale) || scale < 0.0 || scale > kMaxQuantizedScale)
    return corrupt("quantized vector entry codec");
  const std::span<const int8_t> codes = quantized_codes(value);
  if (scale == 0.0) {
    if (std::signbit(scale) ||
        std::any_of(codes.begin(), codes.end(), [](int8_t code) { return code != 0; }))
      return corrupt("quantized vector entry codec");
  } else {
    bool extreme = false;
    for (int8_t code : codes) {
      if (code == -128) return corrupt("quantized vector entry codec");
      if (code == 127 || code == -127) extreme = true;
    }
    if (!extreme || scale < kMinQuantizedScale) return corrupt("quantized vector entry codec");
  }
  return QuantizedVector{value.subspan(0, 4), value.subspan(4, 2), codes, scale};
}

DequantizedVector dequantize(std::span<const int8_t> codes, double scale) {
  DequantizedVector out;
  out.lanes.reserve(codes.size());
  for (int8_t code : codes) {
    const double lane = static_cast<double>(code) * scale;
    out.lanes.push_back(lane);
    out.norm_sq = out.norm_sq + lane * lane;
  }
  return out;
}

double quantized_lane_scores(std::span<const int8_t> codes, std::span<const double> lanes,
                             double scale) {
  ZV_ASSERT(codes.size() == lanes.size(), "quantized score lane count");
  double sum = 0.0;
  for (size_t lane = 0; lane < codes.size(); ++lane) {
    const double diff = static_cast<double>(codes[lane]) * scale - lanes[lane];
    sum = sum + diff * diff;
  }
  const double distance = std::sqrt(sum);
  return distance == 0.0 ? 0.0 : distance;
}

}  // namespace zorvial::engine
