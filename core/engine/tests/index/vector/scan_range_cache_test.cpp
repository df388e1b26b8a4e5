// The scans' range cache: a warm exact scan or quantized scan (its ranges replayed from the
// cache) answers what a cold one (the tree walked) answers, candidates, distance bits, counts,
// reports and errors alike, through writes, deletes, damage, rollbacks, reopens and a reader's
// snapshot; and the kept bytes stay within the bound.
#include "core/engine/src/index/vector/scan_range_cache.h"

#include <gtest/gtest.h>

#include <bit>
#include <limits>
#include <random>
#include <set>
#include <string>

#include "core/engine/src/catalog/collections/open.h"
#include "core/engine/src/index/vector/exact_vector_scan.h"
#include "core/engine/src/index/vector/quantized_shortlist.h"
#include "core/engine/src/index/vector/vamana_node_cache.h"
#include "core/engine/src/records/vector_sidecar.h"
#include "core/engine/src/writes/row_delete.h"
#include "core/engine/tests/support/exact_vector_fixture.h"

namespace zorvial::engine {
namespace scan_range_cache_test {

using Lanes = std::vector<float>;
using testing::norm_sq;

// Every report as text; the n-th report (from 1) fails when fail_at is n.
class TracingProgress final : public WalkProgress {
 public:
  explicit TracingProgress(size_t fail_at) : fail_at_(fail_at) {}
  Result<void> report(uint8_t kind, uint64_t amount) override {
    trace += std::to_string(kind) + ":" + std::to_string(amount) + " ";
    if (++reports_ == fail_at_) return std::unexpected(Error::cancelled());
    return {};
  }
  std::string trace;

 private:
  size_t fail_at_;
  size_t reports_ = 0;
};

std::string json_lanes(const Lanes& lanes) {
  std::string out = "[";
  for (size_t lane = 0; lane < lanes.size(); ++lane) {
    char text[64];
    std::snprintf(text, sizeof text, "%.9g", double(lanes[lane]));
    out += (lane ? "," : "") + std::string(text);
  }
  return out + "]";
}

// Lanes of every scale: small half-integers (many ties), signed zeros, subnormals, extremes.
float random_lane(std::mt19937& rng) {
  switch (rng() % 8) {
    case 0:
      return -0.0f;
    case 1:
      return 0.0f;
    case 2:
      return std::bit_cast<float>(uint32_t(rng() % 0x007FFFFF + 1)) * (rng() % 2 ? 1.0f : -1.0f);
    case 3:
      return (rng() % 2 ? 3.0e38f : -3.0e38f) * (float(rng() % 100 + 1) / 100.0f);
    case 4:
      return 1.0e-30f * float(int(rng() % 200) - 100);
    default:
      return 0.5f * float(int(rng() % 9) - 4);
  }
}

// One scan's whole outcome as text, for a trial drawn from `seed`.
struct Trial {
  Lanes query;
  VectorMetric metric;
  uint64_t k;
  uint64_t cap;
  size_t fail_at;
};

class ScanRangeCacheTest : public testing::ExactVectorFixture {
 protected:
  void SetUp() override {
    ExactVectorFixture::SetUp();
    create_vectors();
    for (int row = 0; row < 300; ++row) put_random(row);
    commit();
    exact_ = exact_index();
    auto request = exact_request("emb", kDimension);
    request.name = "by_emb_q";
    request.family = IndexFamily::QuantizedVector;
    request.admission_bits = 0x20;
    auto id = create_index(db(), request);
    ASSERT_TRUE(id) << id.error().display();
    commit();
    for (;;) {
      auto built = build_index_step(db(), *id, 256);
      ASSERT_TRUE(built) << built.error().display();
      commit();
      if (descriptor(*id).state == IndexState::Ready) break;
    }
    quantized_ = *id;
  }

  // Row `row`: mostly an "emb" vector, some an "other" vector besides or alone.
  void put_random(int row) {
    Lanes lanes(kDimension);
    for (float& lane : lanes) lane = random_lane(rng_);
    std::string doc;
    // Runs of rows with "emb" alone make whole groups of eight consecutive sidecars.
    if (row % 29 == 4)
      doc = R"({"other":)" + json_lanes(lanes) + "}";
    else
      doc =
          R"({"emb":)" + json_lanes(lanes) + (row % 23 == 0 ? R"(,"other":[1,2,3,4,5])" : "") + "}";
    put("r" + std::to_string(row), doc);
  }

  Trial trial() {
    Trial t;
    t.query.resize(kDimension);
    for (float& lane : t.query) lane = random_lane(rng_);
    if (norm_sq(t.query) == 0.0) t.query[0] = 1.0f;
    t.metric = VectorMetric(rng_() % 3);
    t.k = std::array<uint64_t, 4>{1, 10, 64, 1000}[rng_() % 4];
    t.cap = rng_() % 4 == 0 ? rng_() % 400 : UINT64_MAX;
    t.fail_at = rng_() % 5 == 0 ? rng_() % 4 + 1 : 0;
    return t;
  }

  std::string exact_outcome(Database& db, const Trial& t) {
    TracingProgress progress(t.fail_at);
    auto d = read_index_descriptor(db, exact_);
    EXPECT_TRUE(d);
    auto found = exact_vector_scan(db, *d, t.query, t.metric, norm_sq(t.query), t.k, std::nullopt,
                                   ExactScanCaps{t.cap, t.cap}, progress);
    std::string out = progress.trace + "| ";
    if (!found) return out + found.error().display();
    for (const VectorCandidate& c : *found)
      out += std::to_string(c.entity.sequence) + ":" +
             std::to_string(std::bit_cast<uint64_t>(c.distance)) + " ";
    return out;
  }

  std::string quantized_outcome(Database& db, const Trial& t) {
    TracingProgress progress(t.fail_at);
    const QuantizedQuery prepared = *QuantizedQuery::from(t.query);
    QuantizedShortlist shortlist(t.k);
    QuantizedScan scan(quantized_, vecs_, kDimension, prepared, t.metric, shortlist, progress,
                       QuantizedScanLimits{t.cap, t.cap / 2 + 1});
    const Result<void> done = run_quantized_scan(db, quantized_, scan);
    std::string out = progress.trace + "| " + std::to_string(scan.examined()) + " " +
                      std::to_string(scan.scored()) + " | ";
    if (!done) return out + done.error().display();
    std::vector<ShortlistEntry> kept = shortlist.take();
    std::ranges::sort(kept, {}, &ShortlistEntry::sequence);
    for (const ShortlistEntry& e : kept)
      out += std::to_string(e.sequence) + ":" +
             std::to_string(std::bit_cast<uint64_t>(e.distance)) + ":" +
             std::to_string(e.value.size()) + " ";
    return out;
  }

  // Each trial answered first through the handle's cache as it stands (it may hold ranges
  // from before the last change), then with a fresh cache three times (the tree walked, the
  // ranges taken, the ranges replayed), then through the handle's cache again: all the same.
  // Answers how many trials found the handle's cache holding the scan's ranges at the end.
  size_t expect_warm_equals_cold(Database& db, int trials) {
    size_t replayed = 0;
    for (int i = 0; i < trials; ++i) {
      const Trial t = trial();
      for (bool exact : {true, false}) {
        auto outcome = [&] { return exact ? exact_outcome(db, t) : quantized_outcome(db, t); };
        const std::string first = outcome();
        std::unique_ptr<IndexReadCache> kept = std::move(db.scan_cache());
        const std::string cold = outcome();
        EXPECT_EQ(first, cold) << "stale cache, trial " << i << (exact ? " exact" : " quantized");
        EXPECT_EQ(outcome(), cold) << "taking the ranges, trial " << i;
        EXPECT_EQ(outcome(), cold) << "replaying the ranges, trial " << i;
        db.scan_cache() = std::move(kept);
        EXPECT_EQ(outcome(), cold) << "the handle's cache again, trial " << i;
        ScanRangeCache& cache = ScanRangeCache::of(db);
        EXPECT_LE(cache.bytes(), cache.bound());
        if (cache.size() == 3) ++replayed;
      }
    }
    return replayed;
  }

  void expect_sound_notes(Database& db) {
    for (const Key& prefix :
         {exact_locator_prefix(exact_), collection_key_prefix(kVectorSidecarTag, vecs_),
          quantized_entry_prefix(quantized_)}) {
      const ScanRange* range = ScanRangeCache::of(db).held_range(prefix);
      ASSERT_NE(range, nullptr);
      ASSERT_NE(range->note(), nullptr);
      EXPECT_TRUE(range->note()->sound());
    }
  }

  std::mt19937 rng_{52};
  IndexId exact_;
  IndexId quantized_;
};

TEST_F(ScanRangeCacheTest, WarmScansAnswerTheTreeWalkThroughWritesRollbacksReopensAndSnapshots) {
  EXPECT_GT(expect_warm_equals_cold(db(), 30), 20u);
  // Undamaged, each kept range carries a note that the replays took their steps from.
  expect_sound_notes(db());

  // Rows put and deleted in the writer's open transaction, then committed.
  for (int row = 300; row < 340; ++row) put_random(row);
  expect_warm_equals_cold(db(), 8);
  for (int row = 0; row < 40; row += 3) {
    const std::string key = "r" + std::to_string(row);
    auto deleted = delete_row(
        db(), vecs_, kernel::Bytes(reinterpret_cast<const uint8_t*>(key.data()), key.size()));
    ASSERT_TRUE(deleted && *deleted);
  }
  expect_warm_equals_cold(db(), 8);
  commit();
  expect_warm_equals_cold(db(), 8);

  // Writes rolled back: the cache must forget the abandoned entries.
  for (int row = 340; row < 360; ++row) put_random(row);
  expect_warm_equals_cold(db(), 5);
  rollback();
  expect_warm_equals_cold(db(), 8);

  // The sidecars replayed lane-major: the whole groups of eight are scored from them.
  const ScanRange* sidecars =
      ScanRangeCache::of(db()).held_range(collection_key_prefix(kVectorSidecarTag, vecs_));
  ASSERT_NE(sidecars, nullptr);
  ASSERT_NE(sidecars->lane_major(), nullptr);
  EXPECT_EQ(sidecars->lane_major()->lanes(), kDimension);

  // Damage behind the index: a sidecar removed raw, a quantized entry cut short; then a sidecar
  // with an infinite lane and one a byte short, inside runs of whole groups.
  raw_remove(sidecar_key(100, kEmb));
  raw_put(quantized_entry_key(quantized_, 120), std::vector<uint8_t>(7, 1));
  expect_warm_equals_cold(db(), 6);
  rollback();
  expect_warm_equals_cold(db(), 4);
  std::vector<uint8_t> infinite = encode_vector_value(
      std::vector<float>{1.0f, 2.0f, std::numeric_limits<float>::infinity(), 0.0f, -1.0f});
  raw_put(sidecar_key(130, kEmb), infinite);
  expect_warm_equals_cold(db(), 6);
  infinite.pop_back();
  raw_put(sidecar_key(170, kEmb), infinite);
  expect_warm_equals_cold(db(), 6);
  rollback();
  expect_warm_equals_cold(db(), 4);

  // A snapshot keeps answering its own state while the writer moves on.
  auto reader = open_snapshot_reader(dir_.sub("db"), StoreConfig{}, 1);
  ASSERT_TRUE(reader) << reader.error().display();
  Database& snapshot = snapshot_database(**reader);
  EXPECT_GT(expect_warm_equals_cold(snapshot, 6), 0u);
  expect_sound_notes(snapshot);
  const Trial t = trial();
  const std::string before = exact_outcome(snapshot, t) + quantized_outcome(snapshot, t);
  for (int row = 360; row < 400; ++row) put_random(row);
  commit();
  EXPECT_EQ(exact_outcome(snapshot, t) + quantized_outcome(snapshot, t), before);
  expect_warm_equals_cold(snapshot, 6);
  expect_warm_equals_cold(db(), 6);
  reader->reset();

  open();
  expect_warm_equals_cold(db(), 8);
}

// A damaged sidecar waiting in the block when the first sidecar report fails: its distance
// error wins over the report's, replayed or walked, wherever it lies around that report.
TEST_F(ScanRangeCacheTest, ADamagedSidecarBeforeAFailedReportWinsOnAReplay) {
  const std::vector<uint8_t> infinite = encode_vector_value(
      std::vector<float>{1.0f, std::numeric_limits<float>::infinity(), 0.0f, 0.0f, 0.0f});
  // The third report is the first of the sidecars (289 locators report as 256 and 33).
  const Trial t{{1, 2, 3, 4, 5}, VectorMetric::SquaredL2, 10, UINT64_MAX, 3};
  std::set<std::string> outcomes;
  for (uint64_t sequence = 215; sequence <= 250; ++sequence) {
    const std::vector<uint8_t> key = sidecar_key(sequence, kEmb);
    const std::optional<std::vector<uint8_t>> kept = raw_get(key);
    if (!kept) continue;
    raw_put(key, infinite);
    const std::string cold = exact_outcome(db(), t);
    EXPECT_EQ(exact_outcome(db(), t), cold) << sequence;
    EXPECT_EQ(exact_outcome(db(), t), cold) << sequence;
    EXPECT_EQ(exact_outcome(db(), t), cold) << sequence;
    outcomes.insert(cold.substr(cold.find('|')));
    raw_put(key, *kept);
  }
  // Both endings are met: the distance error, and the report's when the damage comes later.
  EXPECT_EQ(outcomes.size(), 2u);
}

// A handle moved into another takes its read caches along with its store, so that the caches
// never meet another store's records under the same change counts.
TEST_F(ScanRangeCacheTest, AMovedHandleTakesItsReadCachesWithItsStore) {
  const Trial t = trial();
  const std::string answer = exact_outcome(db(), t);
  EXPECT_EQ(exact_outcome(db(), t), answer);
  const IndexReadCache* cache = db().scan_cache().get();
  ASSERT_NE(cache, nullptr);
  Database other = testing::open_ok(dir_.sub("other"));
  other.vamana_cache() = std::make_unique<VamanaNodeCache>(0);
  db().vamana_cache() = std::make_unique<VamanaNodeCache>(0);
  const IndexReadCache* vamana = db().vamana_cache().get();
  other = std::move(db());
  EXPECT_EQ(other.scan_cache().get(), cache);
  EXPECT_EQ(other.vamana_cache().get(), vamana);
  EXPECT_EQ(exact_outcome(other, t), answer);
}

TEST_F(ScanRangeCacheTest, KeptRangesStayWithinTheBound) {
  const Key locators = exact_locator_prefix(exact_);
  const Key sidecars = collection_key_prefix(kVectorSidecarTag, vecs_);
  const Key entries = quantized_entry_prefix(quantized_);
  // Room for the locators (about 10 KB) but not the sidecars or the quantized entries, then
  // for nothing.
  for (uint64_t bound : {uint64_t{12000}, uint64_t{0}}) {
    db().scan_cache() = std::make_unique<ScanRangeCache>(bound);
    expect_warm_equals_cold(db(), 10);
    const Trial t{{1, 2, 3, 4, 5}, VectorMetric::SquaredL2, 10, UINT64_MAX, 0};
    for (int i = 0; i < 3; ++i) exact_outcome(db(), t), quantized_outcome(db(), t);
    ScanRangeCache& cache = ScanRangeCache::of(db());
    EXPECT_LE(cache.bytes(), bound);
    EXPECT_EQ(cache.holds(locators), bound != 0);
    EXPECT_FALSE(cache.holds(sidecars));
    EXPECT_FALSE(cache.holds(entries));
  }
  // The handle's own cache takes its multiple of budget_bytes, and holds all three ranges.
  db().scan_cache().reset();
  const Trial t{{1, 2, 3, 4, 5}, VectorMetric::Cosine, 10, UINT64_MAX, 0};
  for (int i = 0; i < 3; ++i) exact_outcome(db(), t), quantized_outcome(db(), t);
  ScanRangeCache& cache = ScanRangeCache::of(db());
  EXPECT_EQ(cache.bound(), db().store().budget_bytes() * ScanRangeCache::kBudgetMultiple);
  EXPECT_TRUE(cache.holds(locators) && cache.holds(sidecars) && cache.holds(entries));
  EXPECT_LE(cache.bytes(), cache.bound());
  expect_warm_equals_cold(db(), 4);
}

}  // namespace scan_range_cache_test
}  // namespace zorvial::engine
