// The exact vector distance of one candidate: the distances against a plain reference, bit for
// bit, under every metric; the charges of listed, unlisted and carried rows; and every check of
// the records it reads.
#include "core/engine/src/query/exec/rank/vector_candidate_score.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <string>

#include "core/engine/src/catalog/collections/collection_lookup.h"
#include "core/engine/src/index/vector/quantized_rerank.h"
#include "core/engine/src/records/vector_sidecar.h"
#include "core/engine/tests/support/exact_vector_fixture.h"

namespace zorvial::engine {
namespace vector_candidate_score_test {

using Buf = std::vector<uint8_t>;
using Lanes = std::vector<float>;
using testing::norm_sq;
using testing::reference_distance;

// Builds the six bytes of a locator record: the layout id in bytes 0 to 3, then the column ordinal
// in bytes 4 and 5, both big-endian. locator(1, 2) gives 00 00 00 01 00 02. Tests use it for
// records of the right length that name a wrong layout or column.
Buf locator(uint32_t layout, uint16_t ordinal) {
  Buf value(6);
  kernel::store_be<uint32_t>(value.data(), layout);
  kernel::store_be<uint16_t>(value.data() + 4, ordinal);
  return value;
}

// Keeps three outcomes apart: an error, "none" for a row that the index does not list, and a
// distance. The distance is printed as the integer value of its bits, so equal text means the same
// double.
std::string shown(const QResult<std::optional<double>>& scored) {
  if (!scored) return scored.error().to_error().display();
  if (!*scored) return "none";
  return std::to_string(std::bit_cast<uint64_t>(**scored));
}

// The tests share four committed rows and reach the scorer through the score overloads, which fill
// in what a test does not vary. Damage is done either to a copy of the descriptor or to raw
// records in the store.
class VectorCandidateScoreTest : public testing::ExactVectorFixture {
 protected:
  // Rows: "a" and "b" with an emb vector, "c" with only "other", "zero" with a zero emb vector.
  void SetUp() override {
    ExactVectorFixture::SetUp();
    create_vectors();
    a_ = put("a", R"({"emb":[1,2,3,4,5]})");
    b_ = put("b", R"({"emb":[-0.5,0.25,3e-3,-7,1.5],"other":[1,1,1,1,1]})");
    c_ = put("c", R"({"other":[1,0,0,0,0]})");
    zero_ = put("zero", R"({"emb":[0,0,0,0,0]})");
    commit();
    index_ = exact_index();
    // Goes into hand-made locators, so that a wrong column can be the only thing wrong with them.
    layout_ = (*catalog_entry(db(), vecs_)).layout_id;
  }

  Candidate candidate(uint64_t sequence) const {
    Candidate c;
    c.entity = EntityId{vecs_, sequence};
    return c;
  }
  // Hands the candidate a locator as a walk of the given index would. The index id travels with
  // the bytes, because it decides whether the scorer may use them.
  Candidate carrying(uint64_t sequence, IndexId index, Buf value) const {
    Candidate c = candidate(sequence);
    c.walk_data = WalkData{WalkData::ExactLocator{index, std::move(value)}};
    return c;
  }
  QResult<std::optional<double>> score(const Candidate& c, const Lanes& query, VectorMetric metric,
                                       BudgetMeter& meter) {
    // The squared norm is passed beside the query and has to belong to it; computing it here keeps
    // the two in step.
    return score_vector_candidate(db(), c, descriptor(index_), query, norm_sq(query), metric,
                                  meter);
  }
  // For tests that look at the outcome alone: the query, the metric and the default budget are
  // fixed, and the meter is dropped afterwards.
  QResult<std::optional<double>> score(const Candidate& c, const IndexDescriptor& d) {
    BudgetMeter meter{QueryBudget{}};
    const Lanes query{1, 1, 1, 1, 1};
    return score_vector_candidate(db(), c, d, query, norm_sq(query), VectorMetric::SquaredL2,
                                  meter);
  }
  QResult<std::optional<double>> score(const Candidate& c) { return score(c, descriptor(index_)); }

  uint64_t a_ = 0, b_ = 0, c_ = 0, zero_ = 0;
  IndexId index_;
  uint32_t layout_ = 0;
};

// Comparing bits does two things: it lets NaN equal NaN, which the zero row needs under Cosine,
// and it notices a changed order of additions that alters just the last bit.
TEST_F(VectorCandidateScoreTest, DistancesEqualThePlainReferenceBitForBit) {
  // Must repeat the emb arrays put in SetUp, or the reference would measure other vectors than the
  // store holds.
  const std::vector<std::pair<uint64_t, Lanes>> rows{
      {a_, {1, 2, 3, 4, 5}}, {b_, {-0.5f, 0.25f, 3e-3f, -7, 1.5f}}, {zero_, {0, 0, 0, 0, 0}}};
  // The second query equals row "a", so a squared distance of exactly 0 is among the results.
  const std::vector<Lanes> queries{{0.1f, -2, 3.5f, 1e-7f, 9}, {1, 2, 3, 4, 5}, {-3, 0, 0, 0, 1}};
  for (VectorMetric metric :
       {VectorMetric::Cosine, VectorMetric::SquaredL2, VectorMetric::NegativeDot})
    for (const Lanes& query : queries)
      for (const auto& [sequence, lanes] : rows) {
        BudgetMeter meter{QueryBudget{}};
        auto scored = score(candidate(sequence), query, metric, meter);
        ASSERT_TRUE(scored && *scored) << shown(scored);
        EXPECT_EQ(std::bit_cast<uint64_t>(**scored),
                  std::bit_cast<uint64_t>(reference_distance(lanes, query, metric)))
            << "metric " << int(metric) << " row " << sequence;
      }
  // Cosine against a stored zero vector is NaN, not an error; orthogonal vectors under
  // NegativeDot give +0.0, never -0.0.
  BudgetMeter meter{QueryBudget{}};
  auto nan = score(candidate(zero_), {1, 0, 0, 0, 0}, VectorMetric::Cosine, meter);
  ASSERT_TRUE(nan && *nan);
  EXPECT_TRUE(std::isnan(**nan));
  auto orthogonal = score(candidate(a_), {-2, 1, 0, 0, 0}, VectorMetric::NegativeDot, meter);
  ASSERT_TRUE(orthogonal && *orthogonal);
  // The dot product is -2 * 1 + 1 * 2 = 0, and simply negating it would give -0.0. Comparing
  // doubles would accept that; the bit pattern 0 belongs to +0.0 alone.
  EXPECT_EQ(std::bit_cast<uint64_t>(**orthogonal), 0u);
}

// The three counters follow the steps: find the locator, read the sidecar, score the lanes. An
// unlisted row stops after the first step, and a carried locator of the right index saves that
// step.
TEST_F(VectorCandidateScoreTest, ChargesOfListedUnlistedAndCarriedRows) {
  const Buf own = *raw_get(exact_locator_key(index_, a_));
  struct Case {
    const char* name;
    Candidate candidate;
    std::string answer;  // "none" or "some"
    uint64_t locators, sidecars, lanes;
  };
  // The last case carries just two bytes, which could not pass as a locator. That the row still
  // scores, at the price of a lookup, shows that bytes tagged with another index are ignored.
  const std::vector<Case> cases{
      {"a listed row", candidate(a_), "some", 1, 1, kDimension},
      {"a row the index does not list", candidate(c_), "none", 1, 0, 0},
      {"a carried locator of the index", carrying(a_, index_, own), "some", 0, 1, kDimension},
      {"a locator of another index", carrying(a_, IndexId{index_.value + 99}, Buf{1, 2}), "some", 1,
       1, kDimension},
  };
  for (const Case& c : cases) {
    BudgetMeter meter{QueryBudget{}};
    auto scored = score(c.candidate, {1, 1, 1, 1, 1}, VectorMetric::SquaredL2, meter);
    ASSERT_TRUE(scored) << c.name << ": " << shown(scored);
    EXPECT_EQ(scored->has_value() ? "some" : "none", c.answer) << c.name;
    EXPECT_EQ(meter.work().vector_locators, c.locators) << c.name;
    EXPECT_EQ(meter.work().vector_sidecars, c.sidecars) << c.name;
    EXPECT_EQ(meter.work().vector_lanes, c.lanes) << c.name;
  }
}

// The descriptor is checked after a locator has been found but before that locator is compared
// with the column: a dimension of 16385 also disagrees with the column, yet the family/kind error
// is the one returned.
TEST_F(VectorCandidateScoreTest, DescriptorChecksOnceALocatorIsAtHand) {
  // Changes a copy. The index id stays as it was, so the locator of the row is still found.
  auto with = [&](auto change) {
    IndexDescriptor d = descriptor(index_);
    change(d);
    return d;
  };
  const std::string family_kind = R"(Corrupt("exact vector descriptor family/kind"))";
  EXPECT_EQ(shown(score(candidate(a_),
                        with([](IndexDescriptor& d) { d.family = IndexFamily::QuantizedVector; }))),
            family_kind);
  EXPECT_EQ(shown(score(candidate(a_), with([](IndexDescriptor& d) { d.kind = Kind{Kind::Int}; }))),
            family_kind);
  // The upper bound lies between 16384, which passes below, and 16385. Zero is refused as well.
  for (uint64_t dimension : {uint64_t{0}, uint64_t{16385}})
    EXPECT_EQ(shown(score(candidate(a_),
                          with([&](IndexDescriptor& d) { d.kind = Kind::vector(dimension); }))),
              family_kind)
        << dimension;
  // 16384 lanes pass the descriptor check; the locator then names a column of 5.
  EXPECT_EQ(
      shown(score(candidate(a_), with([](IndexDescriptor& d) { d.kind = Kind::vector(16384); }))),
      R"(Corrupt("exact vector locator field/layout mismatch"))");
  // Without a locator the descriptor plays no part.
  EXPECT_EQ(shown(score(candidate(c_),
                        with([](IndexDescriptor& d) { d.family = IndexFamily::QuantizedVector; }))),
            "none");
}

// Each case damages one stored record of row "a", expects the matching error and then restores the
// record, so the cases do not depend on their order.
TEST_F(VectorCandidateScoreTest, DamagedLocatorsAndSidecarsAreCorrupt) {
  // The record made from these lanes has the right length, so only the check of the values can
  // refuse it.
  Lanes with_inf{1, 2, std::numeric_limits<float>::infinity(), 4, 5};
  // Encoded in full and then cut by one byte, which leaves the length as the only difference.
  Buf short_sidecar = encode_vector_value(Lanes{1, 2, 3, 4, 5});
  short_sidecar.pop_back();
  struct Case {
    const char* name;
    Buf key;
    std::optional<Buf> value;  // none: the record is removed
    std::string error;
  };
  const std::vector<Case> cases{
      {"a 5-byte locator", exact_locator_key(index_, a_), Buf{0, 0, 0, 1, 0},
       R"(Corrupt("exact vector locator length"))"},
      {"a 7-byte locator", exact_locator_key(index_, a_), Buf{0, 0, 0, 1, 0, 1, 0},
       R"(Corrupt("exact vector locator length"))"},
      {"layout id 0", exact_locator_key(index_, a_), locator(0, kEmb),
       R"(Corrupt("exact vector locator layout"))"},
      {"a locator naming another column", exact_locator_key(index_, a_), locator(layout_, kOther),
       R"(Corrupt("exact vector locator field/layout mismatch"))"},
      {"a locator naming a non-vector column", exact_locator_key(index_, a_), locator(layout_, 2),
       R"(Corrupt("exact vector locator field/layout mismatch"))"},
      {"a missing sidecar", sidecar_key(a_, kEmb), std::nullopt,
       R"(Corrupt("exact vector locator points to missing sidecar"))"},
      {"a sidecar one byte short", sidecar_key(a_, kEmb), short_sidecar,
       R"(Corrupt("exact vector sidecar length"))"},
      {"an infinite stored lane", sidecar_key(a_, kEmb), encode_vector_value(with_inf),
       R"(Corrupt("non-finite exact vector sidecar"))"},
  };
  for (const Case& c : cases) {
    const std::optional<Buf> kept = raw_get(c.key);
    // The record has to be there both to be damaged and to be written back through *kept.
    ASSERT_TRUE(kept) << c.name;
    if (c.value)
      raw_put(c.key, *c.value);
    else
      raw_remove(c.key);
    EXPECT_EQ(shown(score(candidate(a_))), c.error) << c.name;
    raw_put(c.key, *kept);
    // Shows that the error came from the damage and went away with it.
    EXPECT_NE(shown(score(candidate(a_))), c.error) << c.name << " restored";
  }
  // A carried locator is checked like one looked up.
  EXPECT_EQ(shown(score(carrying(a_, index_, locator(layout_, kOther)))),
            R"(Corrupt("exact vector locator field/layout mismatch"))");
}

// A charge comes before the work it pays for and is refused as a whole, so the counters tell how
// far a stopped call got.
TEST_F(VectorCandidateScoreTest, BudgetStopsBeforeTheRead) {
  QueryBudget budget;
  // One lane fewer than a single vector needs.
  budget.vector_lanes = kDimension - 1;
  BudgetMeter meter{budget};
  auto scored = score(candidate(a_), {1, 1, 1, 1, 1}, VectorMetric::SquaredL2, meter);
  ASSERT_FALSE(scored);
  EXPECT_EQ(scored.error().kind(), QueryError::Kind::BudgetExceeded);
  EXPECT_EQ(scored.error().resource(), BudgetResource::VectorLanes);
  EXPECT_EQ(scored.error().limit(), kDimension - 1);
  EXPECT_EQ(scored.error().attempted(), kDimension);
  // The refused charge is not booked, so no lane is counted. The sidecar shows 1 because it was
  // charged in the step before.
  EXPECT_EQ(meter.work().vector_lanes, 0u);
  EXPECT_EQ(meter.work().vector_sidecars, 1u);

  QueryBudget no_locators;
  // With no locator allowed, the call ends at its first step and never reaches the sidecar.
  no_locators.vector_locators = 0;
  BudgetMeter refused{no_locators};
  auto first = score(candidate(a_), {1, 1, 1, 1, 1}, VectorMetric::SquaredL2, refused);
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error().resource(), BudgetResource::VectorLocators);
  EXPECT_EQ(refused.work().vector_sidecars, 0u);

  InterruptFlag interrupt;
  interrupt.raise();
  // The default budget was enough for this row in the tests above, so it is the raised flag that
  // stops the call.
  BudgetMeter cancelled{QueryBudget{}, &interrupt};
  auto stopped = score(candidate(a_), {1, 1, 1, 1, 1}, VectorMetric::SquaredL2, cancelled);
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().kind(), QueryError::Kind::Cancelled);
}

TEST_F(VectorCandidateScoreTest, AFailedHandleRefusesTheReads) {
  // The descriptor and the locator are fetched first, because the handle refuses reads once it is
  // poisoned.
  const IndexDescriptor d = descriptor(index_);
  const Buf own = *raw_get(exact_locator_key(index_, a_));
  db().set_poisoned();
  EXPECT_EQ(shown(score(candidate(a_), d)), "Failed");
  EXPECT_EQ(shown(score(carrying(a_, index_, own), d)), "Failed");  // the sidecar read
  // Lifts the state again before the inherited teardown runs.
  db().clear_poisoned();
}

// Fixes the order of the checks while the interrupt is raised: three stored lanes against a
// dimension of 4 is Corrupt, not Cancelled. Only with the right length does the flag cancel the
// call.
TEST(RerankSidecarDistance, LengthBeforeTheInterruptThenTheInterrupt) {
  const Buf stored = encode_vector_value(Lanes{1, 2, 3});
  // The squared norm of this query is 1 + 1 + 1, the 3.0 passed to each call below.
  const Lanes query{1, 1, 1};
  InterruptFlag interrupt;
  interrupt.raise();
  auto wrong_length =
      rerank_sidecar_distance(stored, 4, query, VectorMetric::SquaredL2, 3.0, &interrupt);
  ASSERT_FALSE(wrong_length);
  EXPECT_EQ(wrong_length.error().display(), R"(Corrupt("exact vector sidecar length"))");
  auto cancelled =
      rerank_sidecar_distance(stored, 3, query, VectorMetric::SquaredL2, 3.0, &interrupt);
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().kind(), Error::Kind::Cancelled);
  interrupt.clear();
  auto measured =
      rerank_sidecar_distance(stored, 3, query, VectorMetric::SquaredL2, 3.0, &interrupt);
  ASSERT_TRUE(measured);
  // (1 - 1)^2 + (2 - 1)^2 + (3 - 1)^2 = 5, exact in doubles, so plain equality is enough.
  EXPECT_EQ(*measured, 0.0 + 1.0 + 4.0);
}

}  // namespace vector_candidate_score_test
}  // namespace zorvial::engine
