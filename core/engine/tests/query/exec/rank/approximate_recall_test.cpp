// Recall of the approximate vector searches against the exact answer on a generated set:
// 1000 vectors of 16 lanes in 20 clusters (a fixed seed), 20 queries near random members;
// the quantized and Vamana top-10 at ef 16 must find at least 90% of the exact top-10. On the
// same set with every vector and query scaled by its own factor 10^u, u uniform in [-1, 1]
// (norms over two decades, the cosine order unchanged), the Vamana cosine top-10 must too.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "core/engine/src/catalog/collections/index_record.h"
#include "core/engine/src/catalog/collections/index_registry.h"
#include "core/engine/src/query/exec/rank/approximate_page.h"
#include "core/engine/src/query/exec/rank/exact_vector_page.h"
#include "core/engine/src/query/plan/prepare_query.h"
#include "core/engine/src/writes/index_build.h"
#include "core/engine/src/writes/row_put.h"
#include "core/engine/tests/support/index_fixture.h"
#include "core/engine/tests/support/json_fixture.h"
#include "core/engine/tests/support/row_write_fixture.h"

namespace zorvial::engine::testing {
namespace approximate_recall_test {

constexpr uint64_t kLanes = 16;
constexpr int kRows = 1000;
constexpr int kQueries = 20;

// A 64-bit linear congruential generator, so the set is the same on every platform.
struct Lcg {
  uint64_t state;
  double unit() {  // in [0, 1)
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return double(state >> 11) / double(uint64_t{1} << 53);
  }
};

class ApproximateRecallTest : public RowWriteTest {
 protected:
  void SetUp() override {
    RowWriteTest::SetUp();
    pts_ = create("pts", {LayoutField{"emb", Kind::vector(kLanes)}});
    Lcg random{42};
    std::vector<std::vector<float>> centres(20, std::vector<float>(kLanes));
    for (auto& centre : centres)
      for (float& lane : centre) lane = float(random.unit() * 20 - 10);
    for (int i = 0; i < kRows; ++i) {
      std::vector<float> v = centres[i % centres.size()];
      for (float& lane : v) lane += float(random.unit() * 4 - 2);
      scale(v, random);
      vectors_.push_back(v);
      std::string doc = R"({"emb":[)";
      for (float lane : v) doc += std::to_string(lane) + ",";
      doc.back() = ']';
      auto put = put_entry(db(), pts_, "p" + std::to_string(i), json(doc + "}"));
      ASSERT_TRUE(put) << put.error().display();
      if (i % 500 == 499) commit();
    }
    commit();
    exact_ = built("exact", IndexFamily::ExactVector);
    quantized_ = built("quantized", IndexFamily::QuantizedVector);
    vamana_ = built("vamana", IndexFamily::VamanaGraph);
    for (int q = 0; q < kQueries; ++q) {
      std::vector<float> query = vectors_[size_t(random.unit() * kRows)];
      for (float& lane : query) lane += float(random.unit() - 0.5);
      scale(query, random);
      queries_.push_back(query);
    }
  }

  // Wide norms: the vector times 10^u, u uniform in [-1, 1].
  void scale(std::vector<float>& v, Lcg& random) {
    if (!wide_) return;
    const double factor = std::pow(10.0, random.unit() * 2 - 1);
    for (float& lane : v) lane = float(lane * factor);
  }

  IndexId built(const std::string& name, IndexFamily family) {
    IndexRequest request = family_request(pts_, name, family);
    request.kind = Kind::vector(kLanes);
    auto id = create_index(db(), request);
    EXPECT_TRUE(id) << id.error().display();
    commit();
    for (int step = 0; step < 1000; ++step) {
      auto done = build_index_step(db(), *id, 100);
      EXPECT_TRUE(done) << done.error().display();
      commit();
      if (!done || read_index_descriptor(db(), *id)->state == IndexState::Ready) break;
    }
    return *id;
  }

  // The sequences of the top ten the path answers.
  std::set<uint64_t> top_ten(OrderSpec order, bool exact, bool vamana) {
    QuerySpec spec;
    spec.order = std::move(order);
    spec.collection = pts_;
    auto q = prepare_query(db(), spec);
    EXPECT_TRUE(q) << q.error().to_error().display();
    BudgetMeter meter{QueryBudget{}};
    FilterScratch scratch;
    RankingInputs in{*q,           10,    meter,   false, 10,     WalkOrder::kNotDelivered, {}, 0,
                     std::nullopt, false, nullptr, 10,    scratch};
    auto found = exact    ? exact_vector_winners(in)
                 : vamana ? vamana_search_winners(in)
                          : quantized_search_winners(in, nullptr);
    EXPECT_TRUE(found) << found.error().to_error().display();
    std::set<uint64_t> out;
    for (const Winner& w : found->winners.items) out.insert(w.sequence);
    return out;
  }

  // The matches of the approximate top-10 in the exact top-10 under `metric`, over every query.
  size_t matches(IndexId approximate, bool vamana, uint8_t metric) {
    size_t hits = 0;
    for (const std::vector<float>& query : queries_) {
      const std::set<uint64_t> truth =
          top_ten({OrderSpec::ExactVector{exact_, query, metric}}, true, false);
      EXPECT_EQ(truth.size(), 10u);
      const std::set<uint64_t> found =
          top_ten({OrderSpec::ApproximateVector{approximate, 16, query, metric}}, false, vamana);
      EXPECT_LE(found.size(), 10u);
      for (uint64_t sequence : found) hits += truth.count(sequence);
    }
    return hits;
  }

  bool wide_ = false;
  CollectionId pts_;
  IndexId exact_, quantized_, vamana_;
  std::vector<std::vector<float>> vectors_;
  std::vector<std::vector<float>> queries_;
};

TEST_F(ApproximateRecallTest, QuantizedAndVamanaTopTenFindNinetyPercentOfTheExactAnswer) {
  size_t quantized_found = 0, vamana_found = 0;
  for (const std::vector<float>& query : queries_) {
    const std::set<uint64_t> truth =
        top_ten({OrderSpec::ExactVector{exact_, query, 1}}, true, false);
    ASSERT_EQ(truth.size(), 10u);
    for (bool vamana : {false, true}) {
      const std::set<uint64_t> found =
          top_ten({OrderSpec::ApproximateVector{vamana ? vamana_ : quantized_, 16, query, 1}},
                  false, vamana);
      EXPECT_LE(found.size(), 10u);
      size_t& hits = vamana ? vamana_found : quantized_found;
      for (uint64_t sequence : found) hits += truth.count(sequence);
    }
  }
  EXPECT_GE(quantized_found, size_t(0.9 * 10 * kQueries));
  EXPECT_GE(vamana_found, size_t(0.9 * 10 * kQueries));
}

class WideNormRecallTest : public ApproximateRecallTest {
 protected:
  void SetUp() override {
    wide_ = true;
    ApproximateRecallTest::SetUp();
  }
};

// The graph links by direction: a cosine walk finds the cosine neighbours whatever their norms.
TEST_F(WideNormRecallTest, VamanaCosineTopTenFindsNinetyPercentOfTheExactAnswer) {
  EXPECT_GE(matches(vamana_, true, 0), size_t(0.9 * 10 * kQueries));
}

}  // namespace approximate_recall_test
}  // namespace zorvial::engine::testing
