// Exact distances to the bit, the candidate order under IEEE totalOrder and the top-k.
#include "core/engine/src/index/vector/vector_metric.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "core/engine/src/records/vector_sidecar.h"
#include "core/engine/tests/support/text_test_util.h"

namespace zorvial::engine {
namespace vector_metric_test {

using testing::corrupt;
using testing::ok;

// Checks that distances agree bit for bit with a plain scalar reference, whichever way they are
// computed: one vector, a block, or a lane-major group of eight, on the paths this CPU offers.
// Stored vectors are built from floats, the query is widened to doubles once, and its squared norm
// is passed along with it. Later tests cover damaged input, cancellation, the candidate order with
// its NaN rules, and the top-k that keeps the least candidates in that order. The random tests
// draw from one generator in sequence, so adding or moving a draw changes the inputs that follow
// it.
constexpr VectorMetric kMetrics[] = {VectorMetric::Cosine, VectorMetric::SquaredL2,
                                     VectorMetric::NegativeDot};

// Comparing bits tells -0.0 from +0.0 and lets a NaN equal itself, neither of which == on doubles
// does.
uint64_t bits(double value) { return std::bit_cast<uint64_t>(value); }

// Four bytes per lane and nothing else, so lane n starts at byte 4 * n, as the reference below
// reads it.
std::vector<uint8_t> stored(std::vector<float> lanes) { return encode_vector_value(lanes); }

// The plain scalar reference: all three sums strictly in lane order, as the format defines.
double reference_distance(const std::vector<uint8_t>& vector, const std::vector<double>& query,
                          VectorMetric metric, double norm) {
  // Floating-point addition is not associative, so adding lanes in another order can change the
  // last bits. Keep these sums strictly sequential, or the reference stops defining the result.
  double dot = 0.0, l2 = 0.0, cnorm = 0.0;
  for (size_t lane = 0; lane < query.size(); ++lane) {
    float f;
    std::memcpy(&f, vector.data() + 4 * lane, 4);
    const double c = f;
    const double q = query[lane];
    const double product = q * c;
    dot = dot + product;
    const double diff = c - q;
    const double square = diff * diff;
    l2 = l2 + square;
    // A binary32 value has 24 significant bits, so its square fits the 53 of a double exactly;
    // this sum rounds only in the addition.
    const double c2 = c * c;
    cnorm = cnorm + c2;
  }
  double result = 0.0;
  if (metric == VectorMetric::Cosine) {
    // A fixed bit pattern is returned rather than the outcome of 0 / 0, whose sign bit differs
    // between CPUs and would move the candidate in the total order.
    if (norm == 0.0 || cnorm == 0.0) return std::bit_cast<double>(uint64_t{0x7FF8000000000000});
    // Two roots multiplied, not the root of the product: the two forms can round differently.
    const double denominator = std::sqrt(norm) * std::sqrt(cnorm);
    result = 1.0 - dot / denominator;
  } else if (metric == VectorMetric::SquaredL2) {
    result = l2;
  } else {
    result = -dot;
  }
  // Turns -0.0 into +0.0, as when a dot product of 0.0 is negated. A NaN compares unequal to zero
  // and passes through.
  return result == 0.0 ? 0.0 : result;
}

// Scores one vector with the squared norm taken from the widened query, the same preparation the
// block tests make by hand.
double distance(const std::vector<float>& vector, const std::vector<float>& query,
                VectorMetric metric) {
  std::vector<double> lanes = widen_lanes(query);
  return ok(exact_distance(stored(vector), lanes, metric, squared_norm(lanes)));
}

TEST(VectorMetric, DebugNamesTheVariant) {
  // The names match kMetrics by position, so both lists have to be changed together.
  const char* names[] = {"Cosine", "SquaredL2", "NegativeDot"};
  for (size_t i = 0; i < 3; ++i) {
    std::string out;
    kernel::DebugFmt f(out);
    debug_vector_metric(f, kMetrics[i]);
    EXPECT_EQ(out, names[i]);
  }
}

TEST(ExactDistance, FiguresOfEachMetric) {
  // Orthogonal unit vectors.
  EXPECT_EQ(distance({0, 1}, {1, 0}, VectorMetric::Cosine), 1.0);
  EXPECT_EQ(distance({0, 1}, {1, 0}, VectorMetric::SquaredL2), 2.0);
  // The dot product is 0.0 and its negation -0.0; comparing bits shows that +0.0 comes out.
  EXPECT_EQ(bits(distance({0, 1}, {1, 0}, VectorMetric::NegativeDot)), bits(0.0));
  // Opposite directions and a plain dot product.
  EXPECT_EQ(distance({-2, 0}, {3, 0}, VectorMetric::Cosine), 2.0);
  // The dot product is 4 + 10 + 18 = 32, negated so that a smaller value means nearer; the squared
  // distance below is 9 + 9 + 9 = 27.
  EXPECT_EQ(distance({1, 2, 3}, {4, 5, 6}, VectorMetric::NegativeDot), -32.0);
  EXPECT_EQ(distance({1, 2, 3}, {4, 5, 6}, VectorMetric::SquaredL2), 27.0);
  // The same vector: SquaredL2 is +0.0; Cosine is 1 - dot / (sqrt(n) sqrt(n)), rounded.
  EXPECT_EQ(bits(distance({0.1f, 0.7f}, {0.1f, 0.7f}, VectorMetric::SquaredL2)), bits(0.0));
  // The float literals matter: 0.1f widened to double is not the double 0.1, and the expected bits
  // would differ.
  const double q0 = 0.1f, q1 = 0.7f;
  // For a vector against itself the dot product and both squared norms are this same sum. The
  // cosine distance is therefore computed, not assumed to be 0.
  const double n = q0 * q0 + q1 * q1;
  EXPECT_EQ(bits(distance({0.1f, 0.7f}, {0.1f, 0.7f}, VectorMetric::Cosine)),
            bits(1.0 - n / (std::sqrt(n) * std::sqrt(n))));
}

TEST(ExactDistance, ZeroNormsUnderCosineAreTheQuietNaN) {
  const uint64_t nan = 0x7FF8000000000000;
  EXPECT_EQ(bits(distance({0, 0, 0}, {1, 2, 3}, VectorMetric::Cosine)), nan);
  std::vector<double> zero(3, 0.0);
  // Here the query is the zero vector, so its squared norm is passed as 0.0; the line above covers
  // a zero stored vector.
  EXPECT_EQ(bits(ok(exact_distance(stored({1, 2, 3}), zero, VectorMetric::Cosine, 0.0))), nan);
  // The other metrics give a number for a zero vector.
  EXPECT_EQ(distance({0, 0, 0}, {1, 2, 3}, VectorMetric::SquaredL2), 14.0);
  EXPECT_EQ(bits(distance({0, 0, 0}, {1, 2, 3}, VectorMetric::NegativeDot)), bits(0.0));
}

TEST(ExactDistance, RefusesDamagedStoredVectors) {
  std::vector<uint8_t> short_vector = stored({1, 2, 3});
  // Eleven bytes cannot hold three lanes.
  short_vector.pop_back();
  // A damaged lane whatever the query lane beside it, zero included, and an infinity of each
  // sign in one vector.
  const float inf = std::numeric_limits<float>::infinity();
  // The zero in the second query faces the lane damaged below. The norm stays 14.0, that of {1, 2,
  // 3}, for both queries, since the refusal does not depend on it.
  for (std::vector<double> query : {std::vector<double>{1, 2, 3}, std::vector<double>{1, 0, 3}}) {
    for (VectorMetric metric : kMetrics) {
      EXPECT_TRUE(corrupt(exact_distance(short_vector, query, metric, 14.0),
                          "exact vector sidecar length"));
      EXPECT_TRUE(corrupt(exact_distance(stored({inf, 2, -inf}), query, metric, 14.0),
                          "non-finite exact vector sidecar"));
      // Both infinities, the usual quiet NaN, and a NaN with all bits set including the sign.
      for (uint32_t pattern : {0x7F800000u, 0xFF800000u, 0x7FC00000u, 0xFFFFFFFFu}) {
        std::vector<uint8_t> vector = stored({1, 2, 3});
        // Offset 4 is lane 1, the one beside the zero in the second query.
        std::memcpy(vector.data() + 4, &pattern, 4);
        EXPECT_TRUE(corrupt(exact_distance(vector, query, metric, 14.0),
                            "non-finite exact vector sidecar"));
      }
    }
  }
  // The largest finite lanes are no damage: their sums stay finite.
  const float huge = std::numeric_limits<float>::max();
  // Opposite signs give the largest differences: about 6.8e38 per lane, 4.6e77 squared and 7.6e81
  // over 16384 lanes, far below the double limit of about 1.8e308. A finiteness check on the lanes
  // must not mistake such sums for damage.
  std::vector<double> far(16384, -static_cast<double>(huge));
  std::vector<uint8_t> largest = stored(std::vector<float>(16384, huge));
  for (VectorMetric metric : kMetrics)
    EXPECT_TRUE(std::isfinite(ok(exact_distance(largest, far, metric, squared_norm(far)))));
}

// Every path (one vector, blocks of any length, every metric) equals the scalar reference bit
// for bit, over lanes with wide exponents so that rounding order shows.
TEST(ExactDistance, BlocksAreBitIdenticalToTheScalarReference) {
  std::mt19937_64 random(24);
  std::uniform_real_distribution<float> mantissa(-1.0f, 1.0f);
  std::uniform_int_distribution<int> exponent(-20, 20);
  // The exponents reach from -20 to 20, so small terms lose bits beside large ones and a sum taken
  // in another order is likely to show.
  auto lane = [&] { return std::ldexp(mantissa(random), exponent(random)); };
  for (size_t dimension : {1u, 3u, 7u, 8u, 17u, 128u}) {
    std::vector<float> query(dimension);
    for (float& q : query) q = lane();
    std::vector<double> lanes = widen_lanes(query);
    const double norm = squared_norm(lanes);
    // Lengths below, at and just past multiples of eight, so that full groups and remainders both
    // occur.
    for (size_t count : {1u, 5u, 8u, 9u, 16u, 21u}) {
      std::vector<std::vector<uint8_t>> vectors;
      for (size_t v = 0; v < count; ++v) {
        std::vector<float> values(dimension);
        for (float& value : values) value = lane();
        // A zero vector inside the block has to give the NaN under Cosine without touching the
        // results of its neighbours.
        if (v == 2) std::fill(values.begin(), values.end(), 0.0f);
        vectors.push_back(stored(values));
      }
      std::vector<kernel::Bytes> views(vectors.begin(), vectors.end());
      for (VectorMetric metric : kMetrics) {
        // The output holds one slot per vector, in the order of the views.
        std::vector<double> out(count);
        ASSERT_TRUE(exact_distances(views, lanes, metric, norm, out));
        for (size_t v = 0; v < count; ++v) {
          const double expected = reference_distance(vectors[v], lanes, metric, norm);
          EXPECT_EQ(bits(out[v]), bits(expected)) << dimension << " " << count << " " << v;
          // Scoring the same vector alone must give the same bits, so the result may not depend on
          // how vectors are grouped.
          EXPECT_EQ(bits(ok(exact_distance(views[v], lanes, metric, norm))), bits(expected));
        }
      }
    }
  }
}

// A lane drawn from ordinary values and the special ones: signed zeros, binary32 subnormals,
// the extremes of the binary32 range and scales far apart.
float special_lane(std::mt19937_64& random) {
  // All of these are finite, so no draw can trigger the refusal of damaged lanes. -1e-40f is
  // subnormal, being smaller in magnitude than the least normal value of about 1.2e-38.
  const float picks[] = {0.0f,
                         -0.0f,
                         std::numeric_limits<float>::denorm_min(),
                         -1e-40f,
                         std::numeric_limits<float>::min(),
                         std::numeric_limits<float>::max(),
                         -std::numeric_limits<float>::max(),
                         1e-30f,
                         -3.0e30f,
                         0.1f};
  // Two draws in three take a special value; the rest are ordinary numbers with exponents from -30
  // to 29.
  if (random() % 3 != 0) return picks[random() % std::size(picks)];
  std::uniform_real_distribution<float> mantissa(-1.0f, 1.0f);
  return std::ldexp(mantissa(random), static_cast<int>(random() % 60) - 30);
}

// Every scoring path this CPU has, over dimensions 1 to 300 and blocks of 1 to 17 vectors
// (short blocks are filled up), gives the scalar reference's bits for every vector and metric.
TEST(ExactDistance, EveryPathIsBitIdenticalToTheScalarReference) {
  std::mt19937_64 random(300);
  // The generator runs on from path to path, so each path sees other vectors. They are not
  // compared with one another but each with the reference.
  for (SumsPath path : available_sums_paths()) {
    for (size_t dimension = 1; dimension <= 300; ++dimension) {
      std::vector<float> query(dimension);
      for (float& q : query) q = special_lane(random);
      const std::vector<double> lanes = widen_lanes(query);
      const double norm = squared_norm(lanes);
      // The block length moves with the dimension: dimension 8 gives 9 vectors, 16 gives 17, and
      // 17 gives 1 again.
      const size_t count = 1 + dimension % 17;
      std::vector<std::vector<uint8_t>> vectors;
      for (size_t v = 0; v < count; ++v) {
        std::vector<float> values(dimension);
        for (float& value : values) value = special_lane(random);
        // A vector of negative zeros has a squared norm of +0.0 and must count as zero under
        // Cosine. Blocks of one vector have no such member.
        if (v == 1) std::fill(values.begin(), values.end(), -0.0f);
        vectors.push_back(stored(values));
      }
      const std::vector<kernel::Bytes> views(vectors.begin(), vectors.end());
      for (VectorMetric metric : kMetrics) {
        std::vector<double> out(count);
        // The path is named explicitly here; the calls without it leave the choice to the
        // function's default.
        ASSERT_TRUE(exact_distances(views, lanes, metric, norm, out, path));
        for (size_t v = 0; v < count; ++v)
          ASSERT_EQ(bits(out[v]), bits(reference_distance(vectors[v], lanes, metric, norm)))
              << "path " << int(path) << " dimension " << dimension << " vector " << v;
      }
    }
  }
}

// Eight vectors held lane-major (lane l of vector b at 8 * l + b) give the scalar reference's
// bits on every path this CPU has, over dimensions 1 to 300 and the special lanes; a
// non-finite lane is reported for the first vector, in order, that holds one.
TEST(ExactDistance, LaneMajorGroupsAreBitIdenticalToTheScalarReference) {
  std::mt19937_64 random(301);
  for (SumsPath path : available_sums_paths()) {
    for (size_t dimension = 1; dimension <= 300; ++dimension) {
      std::vector<float> query(dimension);
      for (float& q : query) q = special_lane(random);
      const std::vector<double> lanes = widen_lanes(query);
      const double norm = squared_norm(lanes);
      std::vector<std::vector<uint8_t>> vectors;
      // Eight slots per lane, with no padding after the last one.
      std::vector<float> lane_major(8 * dimension);
      for (size_t v = 0; v < 8; ++v) {
        std::vector<float> values(dimension);
        for (float& value : values) value = special_lane(random);
        if (v == 2) std::fill(values.begin(), values.end(), -0.0f);
        // With dimension 3, lane 2 of vector 5 lands at 8 * 2 + 5 = 21, and the last slot is 23.
        for (size_t l = 0; l < dimension; ++l) lane_major[8 * l + v] = values[l];
        vectors.push_back(stored(values));
      }
      for (VectorMetric metric : kMetrics) {
        // The checked kernel and the unchecked one (a replay's, over vectors known finite).
        std::array<double, 8> out, unchecked;
        ASSERT_TRUE(exact_lane_major_distances(lane_major.data(), lanes, metric, norm, out, path));
        // This form returns no result to test, so a damaged lane goes unreported; callers must
        // already know the lanes are finite.
        exact_lane_major_scores(lane_major.data(), lanes, metric, norm, unchecked, path);
        for (size_t v = 0; v < 8; ++v) {
          const uint64_t expected = bits(reference_distance(vectors[v], lanes, metric, norm));
          ASSERT_EQ(bits(out[v]), expected)
              << "path " << int(path) << " dimension " << dimension << " vector " << v;
          ASSERT_EQ(bits(unchecked[v]), expected)
              << "unchecked, path " << int(path) << " dimension " << dimension << " vector " << v;
        }
      }
    }
    std::vector<float> lane_major(8 * 3, 1.0f);
    // Vector 5 is damaged at slot 21 and vector 6, next, at slot 14: the later vector holds the
    // earlier slot, so memory order and vector order disagree.
    lane_major[8 * 2 + 5] = std::numeric_limits<float>::quiet_NaN();
    lane_major[8 * 1 + 6] = std::numeric_limits<float>::infinity();
    const std::vector<double> query{1, 2, 3};
    std::array<double, 8> out;
    // 14.0 is the squared norm of the query, 1 + 4 + 9.
    for (VectorMetric metric : kMetrics) {
      EXPECT_TRUE(
          corrupt(exact_lane_major_distances(lane_major.data(), query, metric, 14.0, out, path),
                  "non-finite exact vector sidecar"));
      // Unchecked, the damaged vectors get some value; the others keep their exact bits.
      exact_lane_major_scores(lane_major.data(), query, metric, 14.0, out, path);
      const std::vector<uint8_t> ones = stored({1.0f, 1.0f, 1.0f});
      // Vectors 5 and 6 are left out; the other six are still all ones and must not be disturbed
      // by the damage beside them.
      for (size_t v : {0, 1, 2, 3, 4, 7})
        EXPECT_EQ(bits(out[v]), bits(reference_distance(ones, query, metric, 14.0)));
    }
  }
}

// A block reports the error of the first damaged vector in order, as one-by-one scoring would.
TEST(ExactDistance, ABlockReportsItsFirstDamagedVector) {
  // Two lanes per vector, with 5.0 = 1 + 4 as the squared norm in the calls below.
  std::vector<double> query{1, 2};
  std::vector<std::vector<uint8_t>> vectors(10, stored({1, 1}));
  // Vector 3 is damaged in its value and vector 6 in its length. Checking the lengths of the whole
  // block up front would report vector 6, but vector 3 has to win.
  vectors[3] = stored({1, std::numeric_limits<float>::infinity()});
  vectors[6].pop_back();
  std::vector<kernel::Bytes> views(vectors.begin(), vectors.end());
  std::vector<double> out(10);
  for (SumsPath path : available_sums_paths()) {
    // A fresh copy for each path, because it is cut to five views further down.
    std::vector<kernel::Bytes> damaged = views;
    EXPECT_TRUE(corrupt(exact_distances(damaged, query, VectorMetric::SquaredL2, 5.0, out, path),
                        "non-finite exact vector sidecar"));
    damaged.resize(5);  // a short block, filled up on the vector paths
    // The output is cut along with the block; vector 3 is still among the five and vector 6 is
    // not.
    std::vector<double> short_out(5);
    EXPECT_TRUE(
        corrupt(exact_distances(damaged, query, VectorMetric::SquaredL2, 5.0, short_out, path),
                "non-finite exact vector sidecar"));
  }
  // With vector 3 repaired, the short vector 6 becomes the first damaged one and its length error
  // comes through.
  vectors[3] = stored({1, 1});
  // The view was made from the earlier value, so it has to be set again to cover the new one.
  views[3] = vectors[3];
  for (SumsPath path : available_sums_paths())
    EXPECT_TRUE(corrupt(exact_distances(views, query, VectorMetric::SquaredL2, 5.0, out, path),
                        "exact vector sidecar length"));
}

TEST(SidecarDistance, ChecksTheQueryAndPollsTheInterrupt) {
  std::vector<uint8_t> vector = stored({3, 4});
  std::vector<float> query{0, 0};
  // The query is the origin, so its squared norm is 0.0 and the distance is 9 + 16 = 25. The
  // sequence number comes before the collection in this call, the reverse of their order in
  // EntityId.
  VectorCandidate c =
      ok(sidecar_distance(9, CollectionId{2}, vector, 2, query, VectorMetric::SquaredL2, 0.0));
  EXPECT_EQ(c.entity, (EntityId{CollectionId{2}, 9}));
  EXPECT_EQ(c.distance, 25.0);
  EXPECT_TRUE(
      corrupt(sidecar_distance(9, CollectionId{2}, vector, 3, query, VectorMetric::SquaredL2, 0.0),
              "exact vector sidecar length"));
  // The same call succeeds while the flag is down and is cancelled once it is raised, so merely
  // passing a flag changes nothing.
  InterruptFlag flag;
  EXPECT_TRUE(
      sidecar_distance(9, CollectionId{2}, vector, 2, query, VectorMetric::SquaredL2, 0.0, &flag));
  flag.raise();
  auto cancelled =
      sidecar_distance(9, CollectionId{2}, vector, 2, query, VectorMetric::SquaredL2, 0.0, &flag);
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().kind(), Error::Kind::Cancelled);
}

// The arguments run in the order in which candidates are compared: distance, then collection, then
// sequence.
VectorCandidate candidate(double distance, uint32_t collection, uint64_t sequence) {
  return VectorCandidate{EntityId{CollectionId{collection}, sequence}, distance};
}

TEST(CandidateOrder, TotalOrderThenCollectionThenSequence) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Ascending in the candidate order.
  std::vector<VectorCandidate> ascending{
      candidate(-nan, 1, 1), candidate(-inf, 1, 1), candidate(-1.0, 1, 1), candidate(-0.0, 1, 1),
      candidate(0.0, 1, 1),  candidate(0.0, 1, 2),  candidate(0.0, 2, 1),  candidate(1e-300, 1, 1),
      candidate(inf, 1, 1),  candidate(nan, 1, 1),  candidate(nan, 1, 2)};
  // All 121 pairs, including each candidate with itself, which must not come before itself;
  // sorting relies on that.
  for (size_t i = 0; i < ascending.size(); ++i)
    for (size_t j = 0; j < ascending.size(); ++j)
      EXPECT_EQ(candidate_before(ascending[i], ascending[j]), i < j) << i << " " << j;
  // Reversed input, so a sort that leaves its input alone fails.
  std::vector<VectorCandidate> shuffled(ascending.rbegin(), ascending.rend());
  std::vector<VectorCandidate> sorted = sort_candidates(shuffled);
  for (size_t i = 0; i < sorted.size(); ++i) {
    // Bits are compared because the NaN entries would not equal themselves as doubles.
    EXPECT_EQ(bits(sorted[i].distance), bits(ascending[i].distance));
    EXPECT_EQ(sorted[i].entity, ascending[i].entity);
  }
}

TEST(CandidateOrder, StrictlyAfterABound) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const VectorCandidate bound = candidate(1.0, 2, 5);
  EXPECT_TRUE(lies_strictly_after(candidate(1.5, 1, 1), bound));
  EXPECT_TRUE(lies_strictly_after(candidate(1.0, 2, 6), bound));
  EXPECT_TRUE(lies_strictly_after(candidate(1.0, 3, 1), bound));
  EXPECT_FALSE(lies_strictly_after(candidate(1.0, 2, 5), bound));
  EXPECT_FALSE(lies_strictly_after(candidate(1.0, 2, 4), bound));
  // A nearer candidate is not after the bound even though its collection and sequence are both
  // larger; the distance decides first.
  EXPECT_FALSE(lies_strictly_after(candidate(0.5, 9, 9), bound));
  // Every NaN lies after every number, whatever its sign.
  EXPECT_TRUE(lies_strictly_after(candidate(-nan, 1, 1), bound));
  EXPECT_FALSE(lies_strictly_after(candidate(1e300, 1, 1), candidate(nan, 1, 1)));
  // A NaN bound admits only NaN candidates with a greater entity.
  const VectorCandidate nan_bound = candidate(nan, 2, 5);
  EXPECT_TRUE(lies_strictly_after(candidate(nan, 2, 6), nan_bound));
  // The signs differ, yet the two NaN distances count as equal, so the entity decides: collection
  // 3 comes after 2 even with sequence 0.
  EXPECT_TRUE(lies_strictly_after(candidate(-nan, 3, 0), nan_bound));
  EXPECT_FALSE(lies_strictly_after(candidate(nan, 2, 5), nan_bound));
  EXPECT_FALSE(lies_strictly_after(candidate(nan, 1, 9), nan_bound));
}

TEST(TopK, KeepsTheLeastWhateverTheArrivalOrder) {
  std::vector<VectorCandidate> offered{candidate(3.0, 1, 1), candidate(1.0, 1, 2),
                                       candidate(2.0, 1, 3), candidate(2.0, 1, 4),
                                       candidate(5.0, 1, 5)};
  // It must start sorted, because next_permutation stops after the last arrangement in order; from
  // here it visits all 120.
  std::vector<size_t> order{0, 1, 2, 3, 4};
  do {
    TopK top;
    for (size_t i : order) top.push(3, offered[i]);
    // An empty candidate is accepted and ignored, even when the top is already full.
    top.push(3, std::nullopt);
    EXPECT_LE(top.size(), 3u);
    std::vector<VectorCandidate> kept = top.take_sorted();
    ASSERT_EQ(kept.size(), 3u);
    EXPECT_EQ(kept[0].entity.sequence, 2u);
    // Sequences 3 and 4 share the distance 2.0, so the smaller sequence comes first whichever
    // arrived earlier.
    EXPECT_EQ(kept[1].entity.sequence, 3u);
    EXPECT_EQ(kept[2].entity.sequence, 4u);
  } while (std::next_permutation(order.begin(), order.end()));

  // A sixth candidate equal in distance to the worst kept one: a larger sequence is rejected,
  // a smaller one replaces it.
  TopK top;
  for (const VectorCandidate& c : offered) top.push(3, c);
  // The worst kept candidate is (2.0, sequence 4), and sequence 9 lies after it.
  top.push(3, candidate(2.0, 1, 9));
  std::vector<VectorCandidate> kept = top.take_sorted();
  EXPECT_EQ(kept[2].entity.sequence, 4u);
  // take_sorted emptied the top, so the kept three are offered again before the next candidate.
  for (const VectorCandidate& c : kept) top.push(3, c);
  // Sequence 0 lies before both candidates at 2.0 and pushes out the worst, sequence 4, leaving
  // sequences 2, 0 and 3.
  top.push(3, candidate(2.0, 1, 0));
  kept = top.take_sorted();
  EXPECT_EQ(kept[1].entity.sequence, 0u);
  EXPECT_EQ(kept[2].entity.sequence, 3u);
}

TEST(TopK, FewerThanKAreAllKept) {
  TopK top;
  // The limit is passed with each push; ten is never reached, so nothing is dropped and the result
  // has two entries, sorted.
  top.push(10, candidate(2.0, 1, 1));
  top.push(10, candidate(1.0, 1, 2));
  std::vector<VectorCandidate> kept = top.take_sorted();
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0].distance, 1.0);
  // Taking the result leaves the top empty and ready to be filled again.
  EXPECT_EQ(top.size(), 0u);
}

}  // namespace vector_metric_test
}  // namespace zorvial::engine
