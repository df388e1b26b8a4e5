// The exact vector scan: the answer against a plain reference, bit for bit, under every metric;
// its progress reports, caps and continuation bounds; and the damage that ends it.
#include "core/engine/src/index/vector/exact_vector_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <random>
#include <string>

#include "core/engine/src/records/vector_sidecar.h"
#include "core/engine/tests/support/exact_vector_fixture.h"

namespace zorvial::engine {
namespace exact_vector_scan_test {

using Buf = std::vector<uint8_t>;
using Lanes = std::vector<float>;
using testing::norm_sq;
using testing::reference_distance;

// Reports as they arrive; the n-th report (from 1) fails when fail_at is n.
class RecordingProgress final : public WalkProgress {
 public:
  // The report is recorded before the check, so a refused report is counted too and reports.size()
  // equals fail_at when the scan stops at once.
  Result<void> report(uint8_t kind, uint64_t amount) override {
    reports.emplace_back(kind, amount);
    if (reports.size() == fail_at) return std::unexpected(Error::cancelled());
    return {};
  }
  // Picks out the amounts of one kind in order of arrival. The scans below report locators as kind
  // 0 and scored sidecars as kind 1.
  std::vector<uint64_t> amounts(uint8_t kind) const {
    std::vector<uint64_t> out;
    for (auto [k, n] : reports)
      if (k == kind) out.push_back(n);
    return out;
  }
  uint64_t total(uint8_t kind) const {
    uint64_t sum = 0;
    for (uint64_t n : amounts(kind)) sum += n;
    return sum;
  }
  std::vector<std::pair<uint8_t, uint64_t>> reports;
  // Zero lets all reports pass, since the list already holds at least one entry when it is
  // compared.
  size_t fail_at = 0;
};

// Writes each distance as the integer of its bits, so that comparing two strings compares bit for
// bit: 0.0 and -0.0 differ, and a NaN equals a NaN of the same bits, which == on doubles would
// deny.
std::string shown(const std::vector<VectorCandidate>& candidates) {
  std::string out;
  for (const VectorCandidate& c : candidates)
    out += std::to_string(c.entity.sequence) + ":" +
           std::to_string(std::bit_cast<uint64_t>(c.distance)) + " ";
  return out;
}

// std::to_string writes six decimals, which is exact for the half-integers used here (-1.5 becomes
// -1.500000). Lanes that need more digits would be stored rounded and no longer match the model.
std::string json_lanes(const Lanes& lanes) {
  std::string out = "[";
  for (size_t lane = 0; lane < lanes.size(); ++lane)
    out += (lane ? "," : "") + std::to_string(lanes[lane]);
  return out + "]";
}

// The k nearest of `model` (sequence, lanes) by reference_distance, in the candidate order.
std::vector<VectorCandidate> reference_answer(const std::vector<std::pair<uint64_t, Lanes>>& model,
                                              CollectionId collection, const Lanes& query,
                                              VectorMetric metric, uint64_t k,
                                              std::optional<VectorCandidate> bound) {
  std::vector<VectorCandidate> all;
  for (const auto& [sequence, lanes] : model) {
    VectorCandidate c{EntityId{collection, sequence}, reference_distance(lanes, query, metric)};
    // The bound itself is left out, so a page that continues from the last candidate of the one
    // before does not repeat it.
    if (!bound || lies_strictly_after(c, *bound)) all.push_back(c);
  }
  // Ordering by total_order_key gives NaN distances a place, where a plain < on doubles would
  // break the strict weak ordering std::sort requires. Equal distances fall back to the sequence,
  // which makes the answer unique.
  std::ranges::sort(all, [](const VectorCandidate& a, const VectorCandidate& b) {
    if (total_order_key(a.distance) != total_order_key(b.distance))
      return total_order_key(a.distance) < total_order_key(b.distance);
    return a.entity.sequence < b.entity.sequence;
  });
  if (all.size() > k) all.resize(k);
  return all;
}

class ExactVectorScanTest : public testing::ExactVectorFixture {
 protected:
  // Of the 640 rows, the 40 with row % 16 == 5 have no "emb" vector, which leaves 600.
  static constexpr uint64_t kIndexed = 600;

  // 640 rows: every 16th has an "other" vector alone, the 600 others an "emb" vector of small
  // half-integers (many equal distances; every 50th a zero vector) and every 7th an "other"
  // vector besides.
  void SetUp() override {
    ExactVectorFixture::SetUp();
    create_vectors();
    // The seed is fixed, so a failure comes back with the same rows on the next run.
    std::mt19937 random(24);
    std::uniform_int_distribution<int> half_steps(-4, 4);
    for (uint64_t row = 0; row < kIndexed + 40; ++row) {
      Lanes lanes(kDimension, 0.0f);
      // Rows 3, 53, 103 and so on up to 603 keep their zeros. Of these 13 rows, 53 and 453 also
      // meet row % 16 == 5, so at least 11 zero vectors reach the "emb" index.
      if (row % 50 != 3)
        for (float& lane : lanes) lane = 0.5f * float(half_steps(random));
      std::string doc;
      // This test comes first and wins over the one for every 7th row: row 21 meets both and gets
      // "other" alone.
      if (row % 16 == 5) {
        doc = R"({"other":)" + json_lanes(lanes) + "}";
      } else {
        doc = R"({"emb":)" + json_lanes(lanes) + (row % 7 == 0 ? R"(,"other":[1,1,1,1,1])" : "") +
              "}";
      }
      uint64_t sequence = put("r" + std::to_string(row), doc);
      // The model holds the same lanes that went into the document, under the sequence that put
      // returned, and leaves out the rows without "emb".
      if (row % 16 != 5) model_.emplace_back(sequence, lanes);
    }
    // A fatal failure in SetUp keeps the test body from running, so the tests can rely on this
    // count in their report amounts and caps.
    ASSERT_EQ(model_.size(), kIndexed);
    commit();
    index_ = exact_index();
  }

  std::vector<VectorCandidate> reference(const Lanes& query, VectorMetric metric, uint64_t k,
                                         std::optional<VectorCandidate> bound = std::nullopt) {
    return reference_answer(model_, vecs_, query, metric, k, bound);
  }

  // Scans the "emb" index with the squared norm that belongs to the query; without further
  // arguments there is no bound and the caps are the defaults.
  Result<std::vector<VectorCandidate>> scan(const Lanes& query, VectorMetric metric, uint64_t k,
                                            WalkProgress& progress,
                                            std::optional<VectorCandidate> bound = std::nullopt,
                                            ExactScanCaps caps = {}) {
    return exact_vector_scan(db(), descriptor(index_), query, metric, norm_sq(query), k, bound,
                             caps, progress);
  }

  void expect_error(const Result<std::vector<VectorCandidate>>& r, const std::string& display) {
    // A fatal assertion in a helper returns from the helper alone, so the calling test goes on,
    // and the undo steps of the damage test still run. The message is built only on failure, when
    // r does hold a value to show.
    ASSERT_FALSE(r) << display << " expected, got " << shown(*r);
    EXPECT_EQ(r.error().display(), display);
  }

  std::vector<std::pair<uint64_t, Lanes>> model_;
  IndexId index_;
  const Lanes query_{0.5f, -1.0f, 1.5f, 0.0f, 2.0f};
};

TEST_F(ExactVectorScanTest, AnswersThePlainReferenceBitForBitUnderEveryMetric) {
  for (VectorMetric metric :
       {VectorMetric::Cosine, VectorMetric::SquaredL2, VectorMetric::NegativeDot}) {
    // 1000 is more than the 600 indexed rows, so the last round asks for the whole order and the
    // answer is shorter than k.
    for (uint64_t k : {1u, 10u, 1000u}) {
      RecordingProgress progress;
      auto found = scan(query_, metric, k, progress);
      ASSERT_TRUE(found) << found.error().display();
      EXPECT_EQ(shown(*found), shown(reference(query_, metric, k))) << int(metric) << " k=" << k;
      // 600 locators in reports of 256, 256 and the 88 left; every scored sidecar reported.
      EXPECT_EQ(progress.amounts(0), (std::vector<uint64_t>{256, 256, 88}));
      EXPECT_EQ(progress.total(1), kIndexed);
    }
  }
  // Zero vectors under cosine are NaN, after every number.
  RecordingProgress progress;
  // With k equal to the number of indexed rows, the last candidate is the end of the whole order.
  auto all = scan(query_, VectorMetric::Cosine, kIndexed, progress);
  ASSERT_TRUE(all);
  ASSERT_EQ(all->size(), kIndexed);
  EXPECT_TRUE(std::isnan(all->back().distance));
  EXPECT_FALSE(std::isnan(all->front().distance));
}

// Sidecars too long for a leaf are read out of line, between short ones of another column that
// stay in their leaf; the scan scores both kinds of value, across leaf ends, bit for bit.
using WideVectorScanTest = testing::ExactVectorFixture;
TEST_F(WideVectorScanTest, OutOfLineSidecarsAnswerThePlainReferenceBitForBit) {
  constexpr uint64_t kWide = 1500;  // 6000-byte sidecars
  create_vectors({LayoutField{"emb", Kind::vector(kWide)}, LayoutField{"small", Kind::vector(3)}});
  std::mt19937 random(7);
  std::uniform_int_distribution<int> half_steps(-4, 4);
  // All draws come from the one generator it captures by reference, so their order fixes the data:
  // the wide lanes of a row, then its small ones, and the query after the last row.
  auto lanes_of = [&](size_t count) {
    Lanes lanes(count);
    for (float& lane : lanes) lane = 0.5f * float(half_steps(random));
    return lanes;
  };
  std::vector<std::pair<uint64_t, Lanes>> model;
  for (int row = 0; row < 40; ++row) {
    Lanes lanes = lanes_of(kWide);
    // Rows 0, 3, 6 and so on have no "small" vector, so short values stand between some of the
    // wide ones and not between others.
    std::string doc = R"({"emb":)" + json_lanes(lanes) +
                      (row % 3 ? R"(,"small":)" + json_lanes(lanes_of(3)) : "") + "}";
    model.emplace_back(put("w" + std::to_string(row), doc), lanes);
  }
  commit();
  const IndexDescriptor index = descriptor(exact_index("emb", kWide));
  const Lanes query = lanes_of(kWide);
  for (VectorMetric metric :
       {VectorMetric::Cosine, VectorMetric::SquaredL2, VectorMetric::NegativeDot}) {
    // 40 is the number of rows, so the second round compares the full order as well as the choice
    // of the nearest 3.
    for (uint64_t k : {3u, 40u}) {
      NoWalkProgress progress;
      auto found = exact_vector_scan(db(), index, query, metric, norm_sq(query), k, std::nullopt,
                                     {}, progress);
      ASSERT_TRUE(found) << found.error().display();
      EXPECT_EQ(shown(*found), shown(reference_answer(model, vecs_, query, metric, k, {})))
          << int(metric) << " k=" << k;
    }
  }
}

TEST_F(ExactVectorScanTest, ContinuationBoundsPageThroughTheWholeOrder) {
  for (VectorMetric metric : {VectorMetric::SquaredL2, VectorMetric::Cosine}) {
    std::vector<VectorCandidate> paged;
    std::optional<VectorCandidate> bound;
    // Pages of 7 need 86 rounds for 600 rows, the last with 5 candidates, and an 87th that comes
    // back empty. The limit of 200 ends the loop should a bound fail to move on.
    for (int page = 0; page < 200; ++page) {
      NoWalkProgress progress;
      auto next = scan(query_, metric, 7, progress, bound);
      ASSERT_TRUE(next) << next.error().display();
      EXPECT_EQ(shown(*next), shown(reference(query_, metric, 7, bound)));
      if (next->empty()) break;
      paged.insert(paged.end(), next->begin(), next->end());
      // Under cosine the bound becomes NaN too: the 85th page ends at candidate 595, and at least
      // the last 11 are zero vectors. Paging then has to go on by sequence among equal keys.
      bound = next->back();
    }
    // Joined together, the pages must give the unpaged order with no candidate lost or doubled
    // where two pages meet.
    EXPECT_EQ(shown(paged), shown(reference(query_, metric, kIndexed)));
  }
}

TEST_F(ExactVectorScanTest, CapsAndFailedReportsEndTheScan) {
  const std::string cap_error =
      Error(KernelError::resource_limit("exact vector max_examined exceeded")).display();
  {
    RecordingProgress progress;
    // The first cap counts locators. At 599 the last batch is cut from 88 to 87 and still reported
    // before the error, and no sidecar is reported.
    expect_error(scan(query_, VectorMetric::SquaredL2, 10, progress, {}, {kIndexed - 1, 1000}),
                 cap_error);
    EXPECT_EQ(progress.amounts(0), (std::vector<uint64_t>{256, 256, 87}));
    EXPECT_TRUE(progress.amounts(1).empty());
  }
  {
    RecordingProgress progress;
    // A cap equal to the count is not exceeded, so all 600 locators pass; the second cap then ends
    // the scoring after 300 sidecars, with the same message.
    expect_error(scan(query_, VectorMetric::SquaredL2, 10, progress, {}, {kIndexed, 300}),
                 cap_error);
    EXPECT_EQ(progress.total(0), kIndexed);
    EXPECT_EQ(progress.total(1), 300u);
  }
  // A failed report ends the scan at once, and wins over the cap it comes before.
  for (size_t fail_at : {1u, 3u, 4u, 6u}) {
    RecordingProgress progress;
    progress.fail_at = fail_at;
    expect_error(scan(query_, VectorMetric::SquaredL2, 10, progress), Error::cancelled().display());
    EXPECT_EQ(progress.reports.size(), fail_at);
  }
  {
    RecordingProgress progress;
    // The third report is the one that brings the locators to the cap of 599, so both errors are
    // due at the same point.
    progress.fail_at = 3;
    expect_error(scan(query_, VectorMetric::SquaredL2, 10, progress, {}, {kIndexed - 1, 1000}),
                 Error::cancelled().display());
  }
  // Caps one above the budget left: the budget refuses first, through the progress.
  QueryBudget budget;
  budget.vector_locators = kIndexed - 1;
  BudgetMeter meter(budget);
  // The scan itself returns a cancelled error; the budget error that caused it is left here by the
  // metered progress, so both have to be looked at.
  std::optional<Error> parked;
  WalkCharge charge{meter, parked, kDimension, BudgetResource::VectorSidecars};
  MeteredWalkProgress metered(charge, charge_walk_progress);
  expect_error(scan(query_, VectorMetric::SquaredL2, 10, metered, {}, {kIndexed, UINT64_MAX}),
               Error::cancelled().display());
  ASSERT_TRUE(parked.has_value());
  EXPECT_EQ(parked->kind(), Error::Kind::BudgetExceeded);
}

TEST_F(ExactVectorScanTest, DamageEndsTheScan) {
  const uint64_t middle = model_[300].first;
  const uint64_t last = model_.back().first;
  // One more zero byte makes the key sort directly after the real one, so the walk meets it among
  // the good entries.
  Buf trailing_locator = exact_locator_key(index_, middle);
  trailing_locator.push_back(0);
  Buf trailing_sidecar = sidecar_key(middle, kEmb);
  trailing_sidecar.push_back(0);
  // Five lanes give the right length, so the check for finite lanes is the one that has to refuse
  // it.
  const Lanes with_inf = {1, 2, std::numeric_limits<float>::infinity(), 4, 5};
  struct Case {
    const char* name;
    std::vector<Buf> removed;
    std::vector<std::pair<Buf, Buf>> added;
    std::string display;
  } cases[] = {
      {"middle sidecar lost",
       {sidecar_key(middle, kEmb)},
       {},
       R"(Corrupt("indexed vector sidecar is missing"))"},
      {"last sidecar lost",
       {sidecar_key(last, kEmb)},
       {},
       R"(Corrupt("indexed vector sidecar is missing"))"},
      {"locator key tail",
       {},
       {{trailing_locator, *raw_get(exact_locator_key(index_, middle))}},
       R"(Corrupt("exact vector locator key"))"},
      {"locator sequence 0",
       {},
       {{exact_locator_key(index_, 0), *raw_get(exact_locator_key(index_, middle))}},
       R"(Corrupt("exact vector locator key"))"},
      {"locator length",
       {},
       {{exact_locator_key(index_, middle), Buf(7, 1)}},
       R"(Corrupt("exact vector locator length"))"},
      {"sidecar key tail",
       {},
       {{trailing_sidecar, Buf(20)}},
       R"(Corrupt("exact vector sidecar key"))"},
      {"sidecar length",
       {},
       {{sidecar_key(middle, kEmb), Buf(19)}},
       R"(Corrupt("exact vector sidecar length"))"},
      {"sidecar lane",
       {},
       {{sidecar_key(middle, kEmb), encode_vector_value(with_inf)}},
       R"(Corrupt("non-finite exact vector sidecar"))"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Holds the value each key had before the damage, or nothing where the key was absent, so that
    // undoing either puts the old value back or removes the key.
    std::vector<std::pair<Buf, std::optional<Buf>>> undo;
    for (const Buf& key : c.removed) {
      undo.emplace_back(key, raw_get(key));
      raw_remove(key);
    }
    for (const auto& [key, value] : c.added) {
      // The old value has to be read before the write: some cases add a new key, while others
      // overwrite a real locator or sidecar.
      undo.emplace_back(key, raw_get(key));
      raw_put(key, value);
    }
    RecordingProgress progress;
    expect_error(scan(query_, VectorMetric::SquaredL2, 10, progress), c.display);
    for (const auto& [key, value] : undo) {
      if (value)
        raw_put(key, *value);
      else
        raw_remove(key);
    }
    // A clean scan after the undo shows that the error came from this damage and that the next
    // case starts from whole data.
    NoWalkProgress quiet;
    ASSERT_TRUE(scan(query_, VectorMetric::SquaredL2, 10, quiet));
  }
}

TEST_F(ExactVectorScanTest, EmptyAnswersAndRefusedDescriptors) {
  IndexDescriptor scalar = descriptor(index_);
  scalar.family = IndexFamily::Scalar;
  RecordingProgress progress;
  // With k = 0 the answer is empty before the descriptor is looked at and before any report; the
  // same scalar descriptor is refused below with k = 1.
  auto none = exact_vector_scan(db(), scalar, query_, VectorMetric::SquaredL2, 1.0, 0, std::nullopt,
                                {}, progress);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  EXPECT_TRUE(progress.reports.empty());
  auto refused = exact_vector_scan(db(), scalar, query_, VectorMetric::SquaredL2, 1.0, 1,
                                   std::nullopt, {}, progress);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(), R"(Corrupt("exact vector descriptor family/kind"))");

  // An index over "other" holds only the rows with that column; one over no rows answers
  // nothing after both passes.
  IndexId other = exact_index("other");
  RecordingProgress counted;
  auto found = exact_vector_scan(db(), descriptor(other), query_, VectorMetric::SquaredL2,
                                 norm_sq(query_), 1000, std::nullopt, {}, counted);
  ASSERT_TRUE(found) << found.error().display();
  // k = 1000 exceeds the 126 rows that have "other" (40 with it alone and 86 of the every-7th
  // rows), so each locator counted must appear in the answer.
  EXPECT_EQ(found->size(), counted.total(0));
  EXPECT_GT(found->size(), 0u);
  IndexDescriptor unbuilt = descriptor(other);
  // No index made here has this id, so the walk finds no locators under it.
  unbuilt.id = IndexId{unbuilt.id.value + 100};
  RecordingProgress empty;
  auto nothing = exact_vector_scan(db(), unbuilt, query_, VectorMetric::SquaredL2, norm_sq(query_),
                                   10, std::nullopt, {}, empty);
  ASSERT_TRUE(nothing);
  EXPECT_TRUE(nothing->empty());
  ASSERT_FALSE(empty.reports.empty());
  // A pass that finds nothing still reports once, with amount 0.
  EXPECT_EQ(empty.reports.front(), (std::pair<uint8_t, uint64_t>{0, 0}));
  EXPECT_EQ(empty.amounts(0).size(), 1u);
  EXPECT_EQ(empty.total(1), 0u);
  // The descriptor is taken before the database is poisoned, so the failure checked is the scan's
  // own. This part stands last because the database stays poisoned for the rest of the test.
  const IndexDescriptor indexed = descriptor(index_);
  db().set_poisoned();
  auto poisoned = exact_vector_scan(db(), indexed, query_, VectorMetric::SquaredL2, norm_sq(query_),
                                    1, std::nullopt, {}, empty);
  ASSERT_FALSE(poisoned);
  EXPECT_EQ(poisoned.error().kind(), Error::Kind::Failed);
}

}  // namespace exact_vector_scan_test
}  // namespace zorvial::engine
