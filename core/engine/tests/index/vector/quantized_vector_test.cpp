// The quantized entry format: quantization to the bit, the codec's checks in their order, the
// key order of an index's entries, dequantization and the lane scores.
#include "core/engine/src/index/vector/quantized_vector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/engine/src/catalog/format/catalog_keys.h"
#include "core/engine/src/index/vector/quantized_batch_sums.h"
#include "core/engine/src/index/vector/vector_sidecar_check.h"
#include "core/engine/src/records/vector_sidecar.h"
#include "core/engine/tests/support/text_test_util.h"

namespace zorvial::engine {
namespace quantized_vector_test {

using testing::corrupt;
using testing::ok;

// Six bytes, most significant first: layout 7 in four bytes, then ordinal 2 in two, as the decoded
// view reads them back below.
const std::vector<uint8_t> kLocator{0, 0, 0, 7, 0, 2};

// Encodes the lanes as a stored sidecar first, then quantizes it with a dimension that fits, so
// the length check passes.
std::vector<uint8_t> quantize(std::vector<float> lanes) {
  return ok(quantize_sidecar(kLocator, encode_vector_value(lanes), lanes.size()));
}

// quantized_codes gives a span into the value. The codes are copied out, so callers can pass a
// temporary and keep the result.
std::vector<int8_t> codes_of(const std::vector<uint8_t>& value) {
  std::span<const int8_t> codes = quantized_codes(value);
  return {codes.begin(), codes.end()};
}

// An entry value from its parts.
std::vector<uint8_t> entry(double scale, std::vector<int8_t> codes) {
  // Nothing is checked here, so the decoder tests can build entries that the encoder would not
  // produce, such as a scale of -0.0 or a code of -128.
  std::vector<uint8_t> value = kLocator;
  // The value has to grow before the scale is stored, since the locator fills only the first 6
  // bytes and the scale takes the 8 after it.
  value.resize(kQuantizedHeaderSize + codes.size());
  kernel::store_le<double>(value.data() + 6, scale);
  std::copy(codes.begin(), codes.end(), value.begin() + kQuantizedHeaderSize);
  return value;
}

TEST(QuantizeSidecar, ThePartsExamples) {
  std::vector<uint8_t> value = quantize({1.0f, -0.5f, 0.25f});
  // 6 bytes of locator, 8 of scale and one for each of the 3 codes.
  ASSERT_EQ(value.size(), 17u);
  EXPECT_EQ(std::vector<uint8_t>(value.begin(), value.begin() + 6), kLocator);
  EXPECT_EQ(std::bit_cast<uint64_t>(quantized_scale(value)), std::bit_cast<uint64_t>(1.0 / 127.0));
  // -63.5 and 31.75 round away from zero.
  EXPECT_EQ(codes_of(value), (std::vector<int8_t>{127, -64, 32}));
  // The scale is stored least significant byte first.
  EXPECT_EQ(kernel::load_le<uint64_t>(value.data() + 6), std::bit_cast<uint64_t>(1.0 / 127.0));

  EXPECT_EQ(codes_of(quantize({-3.0f, 3.0f})), (std::vector<int8_t>{-127, 127}));
  // The scale is 3/127, so 1.0 becomes 42.33 and rounds to 42.
  EXPECT_EQ(codes_of(quantize({-3.0f, 1.0f})), (std::vector<int8_t>{-127, 42}));
}

TEST(QuantizeSidecar, SignedZerosAndSubnormals) {
  std::vector<uint8_t> zeros = quantize({0.0f, -0.0f, 0.0f});
  // The 11 bytes are the scale and three codes. Comparing bytes shows that the scale is +0.0: the
  // sign bit of -0.0 would leave a nonzero byte, and the decoder refuses that scale.
  EXPECT_EQ(std::vector<uint8_t>(zeros.begin() + 6, zeros.end()), std::vector<uint8_t>(11, 0));
  EXPECT_TRUE(decode_quantized_entry(zeros, 3));

  const float tiny = std::numeric_limits<float>::denorm_min();
  std::vector<uint8_t> smallest = quantize({0.0f, tiny, -0.0f});
  // The smallest binary32 subnormal divided by 127 would vanish in binary32 but is an ordinary
  // number in binary64. It is the least nonzero scale a stored vector can give, and the decoder's
  // lower bound.
  EXPECT_EQ(quantized_scale(smallest), 1.103384617578596e-47);
  EXPECT_EQ(codes_of(smallest), (std::vector<int8_t>{0, 127, 0}));
  EXPECT_TRUE(decode_quantized_entry(smallest, 3));

  const float huge = std::numeric_limits<float>::max();
  std::vector<uint8_t> largest = quantize({-huge, huge / 2});
  EXPECT_EQ(quantized_scale(largest), 2.6793885562088886e36);
  // Half of the largest lane is 63.5 steps, which rounds away from zero to 64.
  EXPECT_EQ(codes_of(largest), (std::vector<int8_t>{-127, 64}));
  EXPECT_TRUE(decode_quantized_entry(largest, 2));
}

TEST(QuantizeSidecar, RefusesWhatIsNotAValidStoredVector) {
  std::vector<uint8_t> stored = encode_vector_value(std::vector<float>{1, 2, 3});
  // Three lanes are 12 bytes, while dimension 4 asks for 16.
  EXPECT_TRUE(corrupt(quantize_sidecar(kLocator, stored, 4), "exact vector sidecar length"));
  std::vector<uint8_t> nonfinite =
      encode_vector_value(std::vector<float>{1, std::numeric_limits<float>::quiet_NaN()});
  EXPECT_TRUE(corrupt(quantize_sidecar(kLocator, nonfinite, 2), "non-finite exact vector sidecar"));
  EXPECT_TRUE(
      corrupt(quantize_sidecar(kLocator, {}, 0), "valid f32 vector could not be quantized"));
  // The length fits the dimension and zero bytes are finite lanes, so the limit on the dimension
  // is what refuses this; 16384 lanes, one fewer, pass below.
  std::vector<uint8_t> too_long(4 * 16385, 0);
  EXPECT_TRUE(corrupt(quantize_sidecar(kLocator, too_long, 16385),
                      "valid f32 vector could not be quantized"));
  std::vector<uint8_t> longest(4 * 16384, 0);
  EXPECT_TRUE(quantize_sidecar(kLocator, longest, 16384));
}

// Whatever it quantizes, the encoder's output passes the decoder and dequantizes close by.
TEST(QuantizeSidecar, EveryOutputDecodes) {
  std::vector<std::vector<float>> vectors{
      {0.1f, 0.2f, 0.3f}, {-1e30f, 1e-30f, 5.0f}, {1e-40f, -1e-41f}, {7.0f}, {-0.0f, 2.5f}};
  for (const std::vector<float>& lanes : vectors) {
    std::vector<uint8_t> value = quantize(lanes);
    QuantizedVector view = ok(decode_quantized_entry(value, lanes.size()));
    EXPECT_EQ(view.layout(), 7u);
    EXPECT_EQ(view.ordinal(), 2u);
    DequantizedVector back = dequantize(view.codes, view.scale);
    ASSERT_EQ(back.lanes.size(), lanes.size());
    // Rounding to the nearest code moves a lane by at most half a step; the small factor leaves
    // room for the rounding of the division and the multiplication. In the second vector the step
    // is about 7.9e27, so 1e-30 and 5.0 both become 0 and are still within the bound.
    for (size_t lane = 0; lane < lanes.size(); ++lane)
      EXPECT_LE(std::fabs(back.lanes[lane] - lanes[lane]), view.scale / 2 * 1.0000001);
  }
}

// The quantization as one lane at a time computes it (the check, then the largest magnitude
// in binary64, then each code), kept as the reference of the paths that take several lanes at
// once; the error's message, or the value.
std::string reference_quantize(const std::vector<uint8_t>& stored, uint64_t dimension,
                               std::vector<uint8_t>& value) {
  // The sidecar check comes first, so a wrong length or a non-finite lane is named before the
  // limits on the dimension.
  if (auto checked = check_exact_vector_sidecar(stored, dimension); !checked)
    return checked.error().message();
  const size_t lanes = stored.size() / 4;
  if (lanes == 0 || lanes > kMaxVectorDimension) return "valid f32 vector could not be quantized";
  // Each lane is widened to binary64 before any arithmetic, which keeps the scale of tiny lanes
  // from underflowing to zero.
  auto lane = [&](size_t at) { return double(kernel::load_le<float>(stored.data() + 4 * at)); };
  double largest = 0.0;
  for (size_t at = 0; at < lanes; ++at) largest = std::max(largest, std::fabs(lane(at)));
  const double scale = largest / 127.0;
  value = kLocator;
  value.resize(kQuantizedHeaderSize + lanes, 0);
  kernel::store_le<double>(value.data() + 6, scale);
  // The codes are already zero from the resize; going on would divide zero by zero.
  if (scale == 0.0) return "";
  for (size_t at = 0; at < lanes; ++at) {
    const double q = lane(at) / scale;
    // Rounds to nearest with halves away from zero. The constant is the largest double below 0.5:
    // 63.5 plus it rounds up to 64, while 0.49999999999999994 plus it stays below 1 and truncates
    // to 0, where adding 0.5 would give 1.
    const double rounded = std::trunc(q + std::copysign(0.49999999999999994, q));
    // The clamp keeps codes within -127 to 127, so -128 does not occur. A negative code is stored
    // as its two's complement byte, -3 as 0xFD.
    value[kQuantizedHeaderSize + at] = uint8_t(int8_t(std::clamp(rounded, -127.0, 127.0)));
  }
  return "";
}

// A lane drawn from ordinary values and the ones that stress the quantization: signed zeros,
// binary32 subnormals and extremes, halves after the division, now and then a non-finite one.
float quantize_test_lane(std::mt19937_64& rng, float largest) {
  // Half of the draws take the default; the special cases have one in twelve each.
  switch (rng() % 12) {
    case 0:
      return rng() % 2 ? 0.0f : -0.0f;
    case 1:
      return std::numeric_limits<float>::denorm_min() * float(1 + rng() % 4);
    case 2:
      return rng() % 2 ? std::numeric_limits<float>::max() : -std::numeric_limits<float>::max();
    case 3:
      return std::numeric_limits<float>::min() * (rng() % 2 ? 1.0f : -1.0f);
    case 4:  // (k + 0.5) / 127 of the largest: a half before rounding, give or take the division
      // The half is exact only relative to the caller's largest. Another lane of the same vector
      // may be larger and set a different scale.
      return largest * (float(int(rng() % 254) - 127) + 0.5f) / 127.0f;
    case 5:
      return rng() % 500 == 0 ? std::numeric_limits<float>::infinity()
                              : std::ldexp(1.0f, int(rng() % 250) - 125);
    default:
      return std::ldexp(float(int64_t(rng() % 20001) - 10000), -int(rng() % 20));
  }
}

TEST(QuantizeSidecar, EveryPathMatchesTheLaneByLaneQuantizationByteForByte) {
  std::mt19937_64 rng(5252);
  for (SumsPath path : available_sums_paths()) {
    for (size_t round = 0; round < 3000; ++round) {
      // 3000 rounds go through each dimension from 1 to 300 ten times, so lane counts that leave a
      // remainder after a group of lanes are covered as well.
      const size_t dimension = 1 + round % 300;
      std::vector<float> lanes(dimension);
      const float largest = std::ldexp(1.0f, int(rng() % 200) - 100);
      // Some vectors hold only tiny, only zero or only extreme lanes; some only exact halves
      // after the division (a largest lane of 127 x c x 2^m makes the scale c x 2^m, which
      // for odd c has no exact reciprocal).
      const int family = int(rng() % 8);
      const float odd[] = {1.0f, 3.0f, 5.0f, 7.0f, 11.0f, 13.0f};
      const float power = odd[rng() % std::size(odd)] * std::ldexp(1.0f, int(rng() % 200) - 120);
      for (float& lane : lanes)
        lane = family == 0   ? std::numeric_limits<float>::denorm_min() * float(rng() % 3)
               : family == 1 ? (rng() % 2 ? 0.0f : -0.0f)
               : family == 2 ? (float(int(rng() % 254) - 127) + 0.5f) * power
                             : quantize_test_lane(rng, largest);
      // The other lanes reach at most 126.5 x power, so this one is the largest and the scale is
      // exactly power. A lane of 2.5 x power then divides to exactly 2.5 and its code must be 3.
      if (family == 2) lanes[rng() % dimension] = 127.0f * power;
      if (rng() % 50 == 0) lanes[rng() % dimension] = std::numeric_limits<float>::quiet_NaN();
      std::vector<uint8_t> stored = encode_vector_value(lanes);
      // Now and then a damaged length or a dimension that does not fit.
      uint64_t asked = dimension;
      // Dropping one byte leaves a length that is not a multiple of four. This and the wrong
      // dimension below are drawn independently and can meet in one round.
      if (rng() % 40 == 0) stored.pop_back();
      if (rng() % 40 == 0) asked = dimension + 1;
      std::vector<uint8_t> want;
      const std::string want_error = reference_quantize(stored, asked, want);
      // The three old bytes must be overwritten and the size set anew, or the comparison with the
      // reference fails.
      std::vector<uint8_t> got(3, 0xAA);  // room from an earlier use, reused
      auto done = quantize_sidecar_into(kLocator, stored, asked, got, path);
      if (!want_error.empty()) {
        ASSERT_FALSE(done) << "path " << int(path) << " dimension " << dimension;
        // The message has to match too, so a path that finds several faults must name the same one
        // first as the reference does.
        EXPECT_EQ(done.error().message(), want_error);
        continue;
      }
      ASSERT_TRUE(done) << done.error().message();
      ASSERT_EQ(got, want) << "path " << int(path) << " dimension " << dimension << " round "
                           << round;
    }
  }
}

TEST(DecodeQuantizedEntry, ChecksInTheirOrder) {
  const char* kCodec = "quantized vector entry codec";
  std::vector<uint8_t> good = entry(1.0, {127, -3, 0});
  EXPECT_TRUE(decode_quantized_entry(good, 3));
  // The length decides first, even when everything else is damaged too.
  std::vector<uint8_t> damaged = entry(-0.0, {-128, 0, 0});
  std::fill(damaged.begin(), damaged.begin() + 4, 0);
  damaged.pop_back();
  EXPECT_TRUE(corrupt(decode_quantized_entry(damaged, 3), "quantized vector entry length"));
  good.push_back(0);
  EXPECT_TRUE(corrupt(decode_quantized_entry(good, 3), "quantized vector entry length"));
  good.pop_back();
  // Then the locator's layout.
  std::vector<uint8_t> no_layout = entry(1.0, {127});
  // Scale and code are valid here, so the zero layout is the sole fault.
  std::fill(no_layout.begin(), no_layout.begin() + 4, 0);
  EXPECT_TRUE(corrupt(decode_quantized_entry(no_layout, 1), "exact vector locator layout"));
  // Then the dimension and the scale and codes.
  EXPECT_TRUE(corrupt(decode_quantized_entry(entry(0.0, {}), 0), kCodec));
  const double inf = std::numeric_limits<double>::infinity();
  // The lengths fit, so each row fails on scale or codes. A zero scale must be +0.0 with all codes
  // zero; any other scale must lie within the two bounds, with some code at 127 or -127 and none
  // at -128. The nextafter rows lie one binary64 step outside the bounds.
  struct Case {
    double scale;
    std::vector<int8_t> codes;
  } bad[] = {
      {-0.0, {0, 0}},
      {0.0, {0, 1}},
      {1.0, {126, 0}},
      {1.0, {127, -128}},
      {std::numeric_limits<double>::quiet_NaN(), {127, 0}},
      {inf, {127, 0}},
      {-inf, {127, 0}},
      {-1.0, {127, 0}},
      {-std::numeric_limits<double>::denorm_min(), {127, 0}},
      {std::nextafter(2.6793885562088886e36, inf), {127, 0}},
      {std::nextafter(1.103384617578596e-47, 0.0), {127, 0}},
  };
  for (const Case& c : bad)
    EXPECT_TRUE(corrupt(decode_quantized_entry(entry(c.scale, c.codes), c.codes.size()), kCodec))
        << c.scale;
  // Both bounds are themselves allowed, and the full code may have either sign.
  EXPECT_TRUE(decode_quantized_entry(entry(2.6793885562088886e36, {-127, 0}), 2));
  EXPECT_TRUE(decode_quantized_entry(entry(1.103384617578596e-47, {0, 127}), 2));
  EXPECT_TRUE(decode_quantized_entry(entry(0.0, {0, 0}), 2));
}

TEST(QuantizedEntryKey, EntriesOfAnIndexSortBySequence) {
  // 258 is 0x0102 and is written as 0x82 and two bytes, while 5 is written as 0x81 and one.
  EXPECT_EQ(quantized_entry_key(IndexId{5}, 258), (Key{0x79, 0x81, 0x05, 0x82, 0x01, 0x02}));
  const Key prefix = quantized_entry_prefix(IndexId{7});
  EXPECT_EQ(prefix, (Key{0x79, 0x81, 0x07}));
  Key first = quantized_entry_key(IndexId{7}, 1);
  Key second = quantized_entry_key(IndexId{7}, 2);
  // 300 takes two bytes, so its lead byte 0x82 sorts it after 2. Without the lead byte, 0x01 0x2C
  // would sort before 0x02.
  Key third = quantized_entry_key(IndexId{7}, 300);
  EXPECT_LT(first, second);
  EXPECT_LT(second, third);
  // Sharing the prefix is what lets a walk over it meet the entries of this index.
  for (const Key& key : {first, second, third})
    EXPECT_TRUE(std::equal(prefix.begin(), prefix.end(), key.begin()));
}

TEST(Dequantize, SequentialLanesAndNorm) {
  std::vector<int8_t> codes{127, -64, 32};
  const double scale = 1.0 / 127.0;
  DequantizedVector v = dequantize(codes, scale);
  ASSERT_EQ(v.lanes.size(), 3u);
  double norm = 0.0;
  for (size_t lane = 0; lane < 3; ++lane) {
    EXPECT_EQ(v.lanes[lane], codes[lane] * scale);
    // Added lane by lane in order, because another order can round differently and the comparison
    // below is exact.
    norm = norm + v.lanes[lane] * v.lanes[lane];
  }
  EXPECT_EQ(v.norm_sq, norm);
  DequantizedVector empty = dequantize({}, 1.0);
  EXPECT_TRUE(empty.lanes.empty());
  // Compared as bits, since == would also take -0.0 for zero.
  EXPECT_EQ(std::bit_cast<uint64_t>(empty.norm_sq), 0u);
}

TEST(QuantizedLaneScores, EuclideanWithTheSquareRoot) {
  std::vector<int8_t> codes{3, 0, -4};
  std::vector<double> lanes{0.0, 0.0, 0.0};
  // The square root of 9 + 0 + 16.
  EXPECT_EQ(quantized_lane_scores(codes, lanes, 1.0), 5.0);
  std::vector<double> same{3.0, 0.0, -4.0};
  EXPECT_EQ(std::bit_cast<uint64_t>(quantized_lane_scores(codes, same, 1.0)), 0u);
  // These lanes have no exact binary form, so the sum depends on the order and on rounding at each
  // step.
  std::vector<double> sum_order{0.1, 0.2, 0.3};
  double expected = 0.0;
  for (size_t lane = 0; lane < 3; ++lane) {
    const double d = codes[lane] * 0.5 - sum_order[lane];
    expected = expected + d * d;
  }
  EXPECT_EQ(quantized_lane_scores(codes, sum_order, 0.5), std::sqrt(expected));
  // Three codes against one lane: differing counts panic instead of scoring the part they share.
  EXPECT_THROW(quantized_lane_scores(codes, std::vector<double>{1.0}, 1.0), kernel::Panic);
}

TEST(ExactVectorSidecarCheck, LengthAndFiniteLanes) {
  std::vector<uint8_t> value = encode_vector_value(std::vector<float>{1.0f, -2.5f, 0.0f});
  EXPECT_TRUE(check_exact_vector_sidecar(value, 3));
  std::vector<uint8_t> shorter(value.begin(), value.end() - 1);
  std::vector<uint8_t> longer = value;
  longer.push_back(0);
  EXPECT_TRUE(corrupt(check_exact_vector_sidecar(shorter, 3), "exact vector sidecar length"));
  EXPECT_TRUE(corrupt(check_exact_vector_sidecar(longer, 3), "exact vector sidecar length"));
  // Plus infinity, minus infinity and a quiet NaN, written over the second lane.
  for (uint32_t pattern : {0x7F800000u, 0xFF800000u, 0x7FC00000u}) {
    std::vector<uint8_t> bad = value;
    kernel::store_le<uint32_t>(bad.data() + 4, pattern);
    EXPECT_TRUE(corrupt(check_exact_vector_sidecar(bad, 3), "non-finite exact vector sidecar"));
  }
  // The smallest subnormal and -0.0 are finite and must pass.
  for (uint32_t pattern : {0x00000001u, 0x80000000u}) {
    std::vector<uint8_t> fine = value;
    kernel::store_le<uint32_t>(fine.data() + 4, pattern);
    EXPECT_TRUE(check_exact_vector_sidecar(fine, 3));
  }
}

}  // namespace quantized_vector_test
}  // namespace zorvial::engine
