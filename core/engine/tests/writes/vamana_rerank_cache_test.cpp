// The exact rerank of Vamana results through the handle's sidecar cache against the rerank that
// reads every sidecar from the tree and quantizes it again (kept here as the reference): the
// same candidates with the same distance bits, the same error, and the same progress reports,
// over random rows written, deleted, damaged behind the graph, committed, rolled back and
// reopened, in the writer's transaction and in a snapshot, cold and warm, with the cache dropped
// and bounded small.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "core/engine/src/catalog/collections/open.h"
#include "core/engine/src/catalog/collections/tx_cursor.h"
#include "core/engine/src/index/vector/approximate_search.h"
#include "core/engine/src/index/vector/quantized_rerank.h"
#include "core/engine/src/index/vector/quantized_vector.h"
#include "core/engine/src/index/vector/vamana_node_cache.h"
#include "core/engine/src/index/vector/vamana_records.h"
#include "core/engine/src/index/vector/vamana_rerank.h"
#include "core/engine/src/index/vector/vamana_search.h"
#include "core/engine/src/index/vector/vamana_sidecar_cache.h"
#include "core/engine/src/records/row_keys.h"
#include "core/engine/tests/support/vamana_test_util.h"
#include "core/engine/tests/support/vector_index_fixture.h"

namespace zorvial::engine {
namespace vamana_rerank_cache_test {

using kernel::Bytes;
using testing::Buf;

constexpr uint64_t kEmbOrdinal = 5;  // "__z7_key", email, nick, n, doc, emb
constexpr uint64_t kDimension = 3;
constexpr uint64_t kU64Max = std::numeric_limits<uint64_t>::max();

// The reference: every sidecar read from the tree, quantized and scored one at a time.
Result<std::vector<VectorCandidate>> reference_rerank(
    Database& db, const IndexDescriptor& d, const VamanaResults& found,
    std::span<const float> query, double query_norm_sq, VectorMetric metric, uint64_t k,
    const std::optional<VectorCandidate>& bound, WalkProgress& progress) {
  std::vector<VamanaCandidate> results;
  for (size_t at = 0; at < found.size(); ++at) {
    const Bytes record = found.record(at);
    results.push_back(VamanaCandidate{Buf(record.begin(), record.end()), found.entries[at].node,
                                      found.entries[at].distance});
  }
  std::ranges::stable_sort(results, {}, &VamanaCandidate::node);
  if (db.poisoned()) return std::unexpected(Error::failed());
  const std::vector<double> lanes = widen_lanes(query);
  TopK best;
  std::vector<uint8_t> expected;
  for (VamanaCandidate& result : results) {
    if (!progress.poll()) return std::unexpected(Error::cancelled());
    const uint64_t dimension = ZV_TRY(vamana_dimension(d));
    const Bytes record(result.record);
    const uint64_t ordinal = ZV_TRY(resolve_vamana_node_locator(db, d, record));
    const std::vector<uint8_t> key =
        vector_sidecar_key(EntityId{d.collection, result.node}, ordinal);
    auto sidecar = ZV_TRY(tx_get(db, Bytes(key)));
    if (!sidecar) return std::unexpected(Error::from_kernel(std::move(sidecar).error()));
    if (!*sidecar) return corrupt("vamana node locator points to missing sidecar");
    const Bytes stored(**sidecar);
    ZV_TRY(
        quantize_sidecar_into(record.subspan(0, kVectorFieldRefSize), stored, dimension, expected));
    if (expected != result.record)
      return corrupt("vamana node head differs from authoritative sidecar");
    if (!progress.poll()) return std::unexpected(Error::cancelled());
    const double distance = ZV_TRY(exact_distance(stored, lanes, metric, query_norm_sq));
    const VectorCandidate candidate{EntityId{d.collection, result.node}, distance};
    if (bound && !lies_strictly_after(candidate, *bound)) continue;
    best.push(k, candidate);
  }
  return best.take_sorted();
}

// Records every report; refuses the report numbered `fail_at` (0: none).
class RecordedProgress final : public WalkProgress {
 public:
  explicit RecordedProgress(size_t fail_at = 0) : fail_at_(fail_at) {}
  Result<void> report(uint8_t kind, uint64_t amount) override {
    reports.emplace_back(kind, amount);
    if (reports.size() == fail_at_) return std::unexpected(Error::cancelled());
    return {};
  }
  std::vector<std::pair<uint8_t, uint64_t>> reports;

 private:
  size_t fail_at_;
};

// One rerank's whole observable outcome.
struct Outcome {
  bool ok = false;
  std::string error;
  std::vector<std::tuple<uint64_t, uint64_t>> candidates;  // sequence, distance bits
  std::vector<std::pair<uint8_t, uint64_t>> reports;
  bool operator==(const Outcome&) const = default;
};

Outcome outcome_of(const Result<std::vector<VectorCandidate>>& found,
                   const RecordedProgress& progress) {
  Outcome out;
  out.reports = progress.reports;
  out.ok = found.has_value();
  if (!found) {
    out.error = found.error().display();
    return out;
  }
  for (const VectorCandidate& c : *found)
    out.candidates.emplace_back(c.entity.sequence, std::bit_cast<uint64_t>(c.distance));
  return out;
}

std::string emb_doc(const std::vector<float>& lanes) {
  std::string doc = "{\"emb\":[";
  for (size_t i = 0; i < lanes.size(); ++i) doc += (i ? "," : "") + std::to_string(lanes[i]);
  return doc + "]}";
}

class VamanaRerankCacheTest : public testing::VectorIndexFixture {
 protected:
  std::vector<float> random_lanes() {
    std::uniform_real_distribution<float> lane(-4.0f, 4.0f);
    return {lane(rng_), lane(rng_), lane(rng_)};
  }
  uint64_t pick(uint64_t n) { return std::uniform_int_distribution<uint64_t>(0, n - 1)(rng_); }

  // The graph search's results for a random query, as the approximate entry hands them on;
  // now and then one record altered (a code, or its locator), which the rerank must refuse.
  std::optional<VamanaResults> results_for(Database& db, IndexId id,
                                           const std::vector<float>& query, VectorMetric metric) {
    auto header = read_vamana_header(db, id);
    EXPECT_TRUE(header) << header.error().display();
    if (!header || header->count == 0) return std::nullopt;
    std::vector<double> lanes(query.begin(), query.end());
    VamanaSearchQuery search;
    search.dimension = kDimension;
    search.lanes = lanes;
    search.norm_sq = squared_norm(lanes);
    search.metric = metric;
    search.entry = header->entry;
    search.search_list = 1 + pick(40);
    NoWalkProgress progress;
    auto found = vamana_search(db, id, search, progress);
    EXPECT_TRUE(found) << found.error().display();
    if (!found) return std::nullopt;
    VamanaResults results = std::move(found->results);
    if (!results.empty() && pick(8) == 0) {
      uint8_t* record = results.mutable_record(pick(results.size()));
      if (pick(2) == 0)
        record[kQuantizedHeaderSize + pick(kDimension)] ^= 1;
      else
        record[pick(2) == 0 ? 5 : 3] ^= 1;
    }
    return results;
  }

  // Compares the cached rerank with the reference, twice (the second run meets what the first
  // kept), over random queries; answers how many cached reranks succeeded.
  size_t expect_same_reranks(Database& db, IndexId id, size_t rounds) {
    auto d = read_index_descriptor(db, id);
    EXPECT_TRUE(d) << d.error().display();
    if (!d) return 0;
    size_t succeeded = 0;
    for (size_t round = 0; round < rounds; ++round) {
      const std::vector<float> query = random_lanes();
      const VectorMetric metric = VectorMetric(pick(3));
      auto results = results_for(db, id, query, metric);
      if (!results) continue;
      const double norm = squared_norm(widen_lanes(query));
      const uint64_t k = 1 + pick(5);
      std::optional<VectorCandidate> bound;
      if (!results->empty() && pick(3) == 0) {
        const VamanaResults::Entry& at = results->entries[pick(results->size())];
        bound = VectorCandidate{EntityId{d->collection, at.node}, at.distance};
      }
      const size_t fail_at = pick(5) == 0 ? 1 + pick(6) : 0;
      for (int pass = 0; pass < 2; ++pass) {
        RecordedProgress fast_progress(fail_at), reference_progress(fail_at);
        Outcome fast = outcome_of(
            rerank_vamana_results(db, *d, *results, query, norm, metric, k, bound, fast_progress),
            fast_progress);
        Outcome reference = outcome_of(
            reference_rerank(db, *d, *results, query, norm, metric, k, bound, reference_progress),
            reference_progress);
        EXPECT_EQ(fast, reference)
            << "round " << round << " pass " << pass << " metric " << int(metric) << " error "
            << fast.error << " / " << reference.error;
        succeeded += fast.ok;
      }
      const VamanaSidecarCache& cache = VamanaSidecarCache::of(db);
      EXPECT_LE(cache.bytes(), cache.bound());
    }
    return succeeded;
  }

  // Writes at random: new and changed vectors, rows without one, deletes.
  void churn(size_t steps) {
    for (size_t step = 0; step < steps; ++step) {
      const std::string key = "k" + std::to_string(pick(60));
      const uint64_t roll = pick(10);
      if (roll < 6) {
        put(key, emb_doc(random_lanes()));
      } else if (roll < 8) {
        put(key, R"({"emb":null})");
      } else {
        auto done = delete_row(db(), docs_, kernel::bytes_of(key));
        ASSERT_TRUE(done) << done.error().display();
      }
    }
  }

  // Sidecars changed or removed behind the graph with raw writes, as damage would.
  void damage_sidecars(size_t count) {
    for (size_t n = 0; n < count; ++n) {
      const Key key = vector_sidecar_key(EntityId{docs_, 1 + pick(60)}, kEmbOrdinal);
      auto held = db().store().main_get(Bytes(key));
      ASSERT_TRUE(held);
      if (!*held) continue;
      if (pick(2) == 0) {
        ASSERT_TRUE(db().store().main_remove(Bytes(key)));
      } else {
        ASSERT_TRUE(db().store().main_put(Bytes(key), Bytes(testing::sidecar_of(random_lanes()))));
      }
    }
  }

  std::mt19937_64 rng_{5252};
};

TEST_F(VamanaRerankCacheTest, RerankMatchesTheReferenceThroughWritesDamageRollbacksAndReopens) {
  for (int i = 0; i < 60; ++i) put("k" + std::to_string(i), emb_doc(random_lanes()));
  commit();
  const IndexId id = build_index("graph", IndexFamily::VamanaGraph, 7);
  EXPECT_GT(expect_same_reranks(db(), id, 40), 20u);

  // The writer's own transaction: rows change under a warm cache.
  churn(30);
  EXPECT_GT(expect_same_reranks(db(), id, 30), 10u);
  commit();
  expect_same_reranks(db(), id, 20);

  // Damage behind the graph, then a rollback that must bring the cached values back in step.
  damage_sidecars(8);
  expect_same_reranks(db(), id, 30);
  rollback();
  EXPECT_GT(expect_same_reranks(db(), id, 20), 5u);
  churn(20);
  expect_same_reranks(db(), id, 10);
  rollback();
  expect_same_reranks(db(), id, 20);

  // A snapshot keeps answering its own rows while the writer moves on.
  commit();
  auto reader = open_snapshot_reader(dir_.sub("db"), StoreConfig{}, 1);
  ASSERT_TRUE(reader) << reader.error().display();
  Database& snapshot = snapshot_database(**reader);
  expect_same_reranks(snapshot, id, 20);
  churn(30);
  commit();
  expect_same_reranks(snapshot, id, 20);
  expect_same_reranks(db(), id, 20);
  reader->reset();

  // The handle's caches dropped, and a sidecar cache bounded below a few entries.
  db().vamana_cache().reset();
  expect_same_reranks(db(), id, 10);
  VamanaNodeCache::of(db()).sidecars() = VamanaSidecarCache(3 * 200);
  EXPECT_GT(expect_same_reranks(db(), id, 20), 5u);
  VamanaNodeCache::of(db()).sidecars() = VamanaSidecarCache(0);
  expect_same_reranks(db(), id, 10);
  EXPECT_EQ(VamanaSidecarCache::of(db()).size(), 0u);

  reopen();
  EXPECT_GT(expect_same_reranks(db(), id, 20), 5u);
}

TEST_F(VamanaRerankCacheTest, HoldsItsMultipleOfTheBudgetAndFollowsTheSidecars) {
  for (int i = 0; i < 60; ++i) put("k" + std::to_string(i), emb_doc(random_lanes()));
  commit();
  const IndexId id = build_index("graph", IndexFamily::VamanaGraph, 7);
  const std::vector<float> query{0.5f, -1.0f, 2.0f};
  NoWalkProgress progress;
  auto found = vamana_search_entry(db(), id, query, VectorMetric::SquaredL2, 3, 40, std::nullopt,
                                   kU64Max, progress);
  ASSERT_TRUE(found) << found.error().display();
  VamanaSidecarCache& cache = VamanaSidecarCache::of(db());
  EXPECT_EQ(cache.bound(), db().store().budget_bytes() * VamanaSidecarCache::kBudgetMultiple);
  EXPECT_EQ(cache.size(), found->reranked);
  EXPECT_LE(cache.bytes(), cache.bound());
  // Any write of a sidecar empties it; a read-only search keeps it.
  put("k0", emb_doc({1, 2, 3}));
  EXPECT_EQ(VamanaSidecarCache::of(db()).size(), 0u);
}

}  // namespace vamana_rerank_cache_test
}  // namespace zorvial::engine
