// The Vamana search through the node cache against a reference search that loads every node
// from the tree (the one-node-at-a-time search kept here as the reference): the same results,
// records, distance bits, collected pool, examined count, progress reports and errors, over
// random graphs grown by inserts and removes, in the writer's transaction, after rollbacks, after
// the graph's records were deleted and remade raw under the same index, after a reopen and in
// a snapshot reader. Graphs grown with a roomy, a tiny and an empty cache are byte for byte the
// same, and the cache never passes its bound.
#include "core/engine/src/index/vector/vamana_node_cache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <tuple>
#include <unordered_set>
#include <vector>

#include "core/engine/src/catalog/collections/flush.h"
#include "core/engine/src/catalog/collections/open.h"
#include "core/engine/src/catalog/collections/restore.h"
#include "core/engine/src/index/vector/quantized_shortlist.h"
#include "core/engine/src/index/vector/vamana_insert.h"
#include "core/engine/src/index/vector/vamana_remove.h"
#include "core/engine/src/index/vector/vamana_search.h"
#include "core/engine/tests/support/vamana_test_util.h"

namespace zorvial::engine {
namespace vamana_node_cache_test {

using kernel::Bytes;
using testing::Buf;
using testing::node_record;

constexpr IndexId kIndex{5};
constexpr uint64_t kDimension = 12;
constexpr uint64_t kU64Max = std::numeric_limits<uint64_t>::max();

// ---------------------------------------------------------------------------------------------
// The reference: each visit loads its node from the tree and scores it alone, and the pool
// keeps every scored node until the end.

struct ReferenceEntry {
  VamanaCandidate candidate;
  std::vector<VamanaEdge> pruned;
  std::vector<VamanaEdge> pending;
  bool expanded = false;
  bool has_distance = false;
};

class ReferenceSearch {
 public:
  ReferenceSearch(Database& db, const VamanaSearchQuery& query, WalkProgress& progress)
      : db_(db), query_(query), progress_(progress) {}

  Result<VamanaSearchResult> run() {
    ZV_TRY(visit(query_.entry));
    while (true) {
      auto open = std::ranges::find_if(list_, [](const ReferenceEntry& e) { return !e.expanded; });
      if (open == list_.end()) break;
      open->expanded = true;
      std::vector<VamanaEdge> pruned = std::move(open->pruned);
      std::vector<VamanaEdge> pending = std::move(open->pending);
      for (const VamanaEdge& edge : pruned) ZV_TRY(visit(edge.node));
      for (const VamanaEdge& edge : pending) ZV_TRY(visit(edge.node));
    }
    ZV_TRY(progress_.report(1, ticks_));
    // The pool is the nearest collect_limit of every node scored with a distance.
    std::ranges::stable_sort(collected_, vamana_candidate_before);
    if (collected_.size() > query_.collect_limit) collected_.resize(query_.collect_limit);
    VamanaSearchResult result;
    for (ReferenceEntry& entry : list_)
      if (entry.has_distance)
        result.results.push(entry.candidate.node, entry.candidate.distance,
                            Bytes(entry.candidate.record));
    result.collected = std::move(collected_);
    result.examined = examined_;
    return result;
  }

 private:
  Result<void> visit(uint64_t node) {
    if (node == query_.exclude || !visited_.insert(node).second) return {};
    if (examined_ == query_.max_examined) {
      ZV_TRY(progress_.report(1, ticks_));
      ticks_ = 0;
      return std::unexpected(
          Error(KernelError::resource_limit("vamana graph max_examined exceeded")));
    }
    ++examined_;
    if (++ticks_ == 256) {
      ticks_ = 0;
      ZV_TRY(progress_.report(1, 256));
    }
    auto loaded = ZV_TRY(load_vamana_node(db_, kIndex, query_.dimension, node));
    if (!loaded) return std::unexpected(Error::corrupt("vamana graph neighbour record is missing"));
    std::optional<double> distance;
    Bytes record(loaded->record);
    if (query_.metric == VectorMetric::SquaredL2 && query_.collect_limit != 0) {
      distance =
          quantized_lane_scores(quantized_codes(record), query_.lanes, quantized_scale(record));
    } else if (query_.metric == VectorMetric::Cosine && query_.collect_limit != 0) {
      // The insert's link distance: sqrt(2 x the cosine distance), 1 from a zero vector to
      // another direction, 0 between zero vectors.
      const bool zero_node =
          dequantize(quantized_codes(record), quantized_scale(record)).norm_sq == 0;
      if (query_.norm_sq == 0.0 || zero_node) {
        distance = query_.norm_sq == 0.0 && zero_node ? 0.0 : 1.0;
      } else {
        const double cosine = *ZV_TRY(score_quantized_entry(record, query_.dimension, query_.lanes,
                                                            query_.metric, query_.norm_sq));
        distance = cosine > 0.0 ? std::sqrt(2.0 * cosine) : 0.0;
      }
    } else {
      distance = ZV_TRY(score_quantized_entry(record, query_.dimension, query_.lanes, query_.metric,
                                              query_.norm_sq));
    }
    if (distance && query_.collect_limit != 0)
      collected_.push_back(VamanaCandidate{loaded->record, node, *distance});
    double d = distance.value_or(std::numeric_limits<double>::infinity());
    auto position = std::ranges::partition_point(list_, [&](const ReferenceEntry& e) {
      return e.candidate.distance < d || (e.candidate.distance == d && e.candidate.node < node);
    });
    list_.insert(position, ReferenceEntry{VamanaCandidate{std::move(loaded->record), node, d},
                                          std::move(loaded->pruned), std::move(loaded->pending),
                                          false, distance.has_value()});
    if (list_.size() > query_.search_list) list_.resize(query_.search_list);
    return {};
  }

  Database& db_;
  const VamanaSearchQuery& query_;
  WalkProgress& progress_;
  std::vector<ReferenceEntry> list_;
  std::unordered_set<uint64_t> visited_;
  std::vector<VamanaCandidate> collected_;
  uint64_t examined_ = 0;
  uint64_t ticks_ = 0;
};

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

// One search's whole observable outcome.
struct Outcome {
  bool ok = false;
  std::string error;
  std::vector<std::tuple<uint64_t, uint64_t, Buf>> results, collected;
  uint64_t examined = 0;
  std::vector<std::pair<uint8_t, uint64_t>> reports;
  bool operator==(const Outcome&) const = default;
};

Outcome outcome_of(const Result<VamanaSearchResult>& found, const RecordedProgress& progress) {
  Outcome out;
  out.reports = progress.reports;
  out.ok = found.has_value();
  if (!found) {
    out.error = found.error().display();
    return out;
  }
  const VamanaResults& results = found->results;
  for (size_t at = 0; at < results.size(); ++at) {
    const Bytes record = results.record(at);
    out.results.emplace_back(results.entries[at].node,
                             std::bit_cast<uint64_t>(results.entries[at].distance),
                             Buf(record.begin(), record.end()));
  }
  for (const VamanaCandidate& c : found->collected)
    out.collected.emplace_back(c.node, std::bit_cast<uint64_t>(c.distance), c.record);
  out.examined = found->examined;
  return out;
}

std::vector<float> random_lanes(std::mt19937_64& rng) {
  std::normal_distribution<float> unit(0.0f, 1.0f);
  std::vector<float> lanes(kDimension);
  const float centre = float(rng() % 4);
  for (float& lane : lanes) lane = centre + unit(rng);
  // Now and then a vector of zeros: no distance under Cosine.
  if (rng() % 25 == 0) std::fill(lanes.begin(), lanes.end(), 0.0f);
  return lanes;
}

// Compares the cached search with the reference over random queries and settings; answers the
// number of searches that succeeded.
size_t expect_same_searches(Database& db, std::mt19937_64& rng, size_t rounds) {
  auto header = read_vamana_header(db, kIndex);
  EXPECT_TRUE(header) << header.error().display();
  if (!header || header->count == 0) return 0;
  size_t succeeded = 0;
  for (size_t round = 0; round < rounds; ++round) {
    std::vector<float> raw = random_lanes(rng);
    std::vector<double> lanes(raw.begin(), raw.end());
    VamanaSearchQuery query;
    query.dimension = kDimension;
    query.lanes = lanes;
    query.norm_sq = squared_norm(lanes);
    query.metric = VectorMetric(rng() % 3);
    query.entry = header->entry;
    const uint64_t lists[] = {1, 3, 10, 40, 100};
    query.search_list = lists[rng() % std::size(lists)];
    query.exclude = rng() % 3 == 0 ? 1 + rng() % 200 : 0;
    query.max_examined = rng() % 4 == 0 ? rng() % 60 : kU64Max;
    // Half the searches collect 200 (the insert's pool); a few keep a pool smaller than the
    // scored set, so that nearer nodes met late must evict earlier ones.
    const uint64_t small_pools[] = {0, 0, 5, 40};
    query.collect_limit = rng() % 2 == 0 ? 200 : small_pools[rng() % std::size(small_pools)];
    const size_t fail_at = rng() % 6 == 0 ? 1 + rng() % 3 : 0;
    RecordedProgress fast_progress(fail_at), reference_progress(fail_at);
    Outcome fast = outcome_of(vamana_search(db, kIndex, query, fast_progress), fast_progress);
    Outcome reference =
        outcome_of(ReferenceSearch(db, query, reference_progress).run(), reference_progress);
    EXPECT_EQ(fast, reference) << "round " << round << " metric " << int(query.metric) << " list "
                               << query.search_list << " error " << fast.error << " / "
                               << reference.error;
    succeeded += fast.ok;
  }
  return succeeded;
}

// Every graph record of the index as stored, for byte comparisons.
std::vector<std::pair<Buf, Buf>> graph_records(Database& db) {
  std::vector<std::pair<Buf, Buf>> out;
  for (const Key& prefix : {vamana_node_key_prefix(kIndex), vamana_adjacency_key_prefix(kIndex)}) {
    auto cursor = tx_cursor_seek(db, Bytes(prefix));
    EXPECT_TRUE(cursor);
    while (cursor) {
      auto entry = cursor->next();
      EXPECT_TRUE(entry);
      if (!entry || !*entry) break;
      if ((*entry)->key.size() < prefix.size() ||
          !std::equal(prefix.begin(), prefix.end(), (*entry)->key.begin()))
        break;
      out.emplace_back((*entry)->key, (*entry)->value);
    }
  }
  return out;
}

// A database directory reopened at will, with the graph written through the index's
// operations and raw records.
class VamanaNodeCacheTest : public ::testing::Test {
 protected:
  void SetUp() override { reopen(); }

  void reopen(uint64_t budget = uint64_t{64} << 20) {
    db_.reset();
    db_.emplace(testing::open_ok(dir_.sub("db"), testing::config_with(SyncMode::Normal, budget)));
  }
  Database& db() { return *db_; }

  void insert(uint64_t id) {
    records_[id] = node_record(random_lanes(rng_));
    auto done = vamana_insert(db(), descriptor_, id, records_[id]);
    ASSERT_TRUE(done) << "insert " << id << ": " << done.error().display();
  }
  void erase(uint64_t id) {
    auto done = vamana_remove(db(), descriptor_, id);
    ASSERT_TRUE(done) << "remove " << id << ": " << done.error().display();
  }
  // Inserts and removes at random among 200 ids: 1..200, or with wide_ids_ half of them far
  // above the small ids a search keeps apart (up to 2^40).
  void grow(size_t steps) {
    for (size_t step = 0; step < steps; ++step) {
      const uint64_t small = 1 + rng_() % 200;
      const uint64_t id = !wide_ids_ || small % 2 == 0 ? small
                          : small % 4 == 1             ? (uint64_t{1} << 22) - 100 + small
                                                       : (uint64_t{1} << 40) + small * 7919;
      auto found = load_vamana_node(db(), kIndex, kDimension, id);
      ASSERT_TRUE(found);
      if (*found && rng_() % 3 == 0) {
        erase(id);
      } else {
        if (*found) erase(id);
        insert(id);
      }
    }
  }
  void commit() {
    auto done = flush_allocators(db());
    ASSERT_TRUE(done) << done.error().display();
  }
  void roll_back() {
    auto done = restore_catalog_after_rollback(db());
    ASSERT_TRUE(done) << done.error().display();
  }
  // Deletes every graph record of the index with raw removes, as an index drop does.
  void delete_graph_raw() {
    for (const auto& [key, value] : graph_records(db())) {
      auto store = require_writer(db());
      ASSERT_TRUE(store);
      ASSERT_TRUE(writer_delete(**store, Bytes(key)));
    }
    auto store = require_writer(db());
    ASSERT_TRUE(store);
    ASSERT_TRUE(writer_delete(**store, Bytes(vamana_node_key(kIndex, 0))));
  }

  std::mt19937_64 rng_{52};
  bool wide_ids_ = false;
  IndexDescriptor descriptor_ = testing::vamana_descriptor(kDimension);
  std::map<uint64_t, Buf> records_;
  kernel::testing::TempDir dir_{"vamana-cache"};
  std::optional<Database> db_;
};

TEST_F(VamanaNodeCacheTest, SearchesMatchTheReferenceThroughWritesRollbacksDropsAndReopens) {
  // The writer's own transaction, warm cache and all.
  grow(120);
  EXPECT_GT(expect_same_searches(db(), rng_, 60), 20u);
  commit();
  EXPECT_GT(expect_same_searches(db(), rng_, 30), 10u);

  // Writes after the warm searches, then a rollback: the cache must forget the abandoned ones.
  grow(60);
  expect_same_searches(db(), rng_, 20);
  roll_back();
  expect_same_searches(db(), rng_, 30);

  // The records deleted raw and the graph grown anew under the same index id.
  delete_graph_raw();
  expect_same_searches(db(), rng_, 5);
  grow(80);
  expect_same_searches(db(), rng_, 30);
  commit();

  // A snapshot of this state keeps answering it while the writer moves on.
  auto reader = open_snapshot_reader(dir_.sub("db"), StoreConfig{}, 1);
  ASSERT_TRUE(reader) << reader.error().display();
  Database& snapshot = snapshot_database(**reader);
  const auto before = graph_records(snapshot);
  std::mt19937_64 snapshot_rng(9);
  expect_same_searches(snapshot, snapshot_rng, 30);
  grow(60);
  commit();
  EXPECT_EQ(graph_records(snapshot), before);
  expect_same_searches(snapshot, snapshot_rng, 30);
  expect_same_searches(db(), rng_, 30);
  reader->reset();

  reopen();
  expect_same_searches(db(), rng_, 30);
}

// Node ids are row sequences of any size: the search's visited set takes small ones and large
// ones by different means.
TEST_F(VamanaNodeCacheTest, SearchesOverSmallAndLargeNodeIdsMatchTheReference) {
  wide_ids_ = true;
  grow(200);
  EXPECT_GT(expect_same_searches(db(), rng_, 60), 20u);
  commit();
  EXPECT_GT(expect_same_searches(db(), rng_, 30), 10u);
}

TEST_F(VamanaNodeCacheTest, GraphsGrownWithAnyCacheSizeAreTheSameBytes) {
  // The same operations with a roomy cache, a tiny one (constant eviction) and none at all.
  std::vector<std::vector<std::pair<Buf, Buf>>> graphs;
  for (uint64_t bound : {uint64_t{1} << 30, uint64_t{4096}, uint64_t{0}}) {
    rng_.seed(77);
    delete_graph_raw();
    commit();
    db().vamana_cache() = std::make_unique<VamanaNodeCache>(bound);
    grow(150);
    roll_back();
    grow(100);
    graphs.push_back(graph_records(db()));
    auto& cache = VamanaNodeCache::of(db());
    EXPECT_LE(cache.bytes(), cache.bound());
    commit();
  }
  ASSERT_FALSE(graphs[0].empty());
  EXPECT_EQ(graphs[0], graphs[1]);
  EXPECT_EQ(graphs[0], graphs[2]);
}

// A cache that holds only part of the graph: within one expansion some neighbours are held and
// scored in place while others are read from the tree and evict entries, so the records met
// before each such read must have been copied out.
TEST_F(VamanaNodeCacheTest, SearchesThroughACacheThatEvictsMidExpansionMatchTheReference) {
  grow(200);
  commit();
  for (uint64_t bound : {uint64_t{2048}, uint64_t{8192}, uint64_t{32768}}) {
    db().vamana_cache() = std::make_unique<VamanaNodeCache>(bound);
    for (int pass = 0; pass < 3; ++pass) {
      EXPECT_GT(expect_same_searches(db(), rng_, 15), 0u) << "bound " << bound;
      auto& cache = VamanaNodeCache::of(db());
      EXPECT_LE(cache.bytes(), cache.bound());
      EXPECT_GT(cache.size(), 0u);
    }
  }
}

// A held node's record rewritten in place (as a row update re-quantizes it): the cache keeps the
// record's lane root beside it, which must follow the new record, to zero codes and back.
TEST_F(VamanaNodeCacheTest, RecordRewritesOfHeldNodesMatchTheReference) {
  grow(150);
  commit();
  expect_same_searches(db(), rng_, 20);
  ASSERT_GT(VamanaNodeCache::of(db()).size(), 0u);
  for (int pass = 0; pass < 4; ++pass) {
    for (auto& [id, record] : records_) {
      auto found = load_vamana_node(db(), kIndex, kDimension, id);
      ASSERT_TRUE(found);
      if (!*found || rng_() % 2 == 0) continue;
      std::vector<float> lanes = random_lanes(rng_);
      if (pass == 1 && id % 3 == 0) std::fill(lanes.begin(), lanes.end(), 0.0f);
      record = node_record(lanes);
      ASSERT_TRUE(write_vamana_node(db(), kIndex, id, Bytes(record)));
    }
    EXPECT_GT(expect_same_searches(db(), rng_, 30), 0u);
  }
}

// Every insert writes the graph's header, in the node records' key family: the cache must
// stay warm through it, or each insert's search starts from an empty cache.
TEST_F(VamanaNodeCacheTest, InsertsKeepTheCacheWarm) {
  grow(120);
  expect_same_searches(db(), rng_, 10);
  const size_t held = VamanaNodeCache::of(db()).size();
  ASSERT_GT(held, 0u);
  for (uint64_t id = 201; id <= 203; ++id) insert(id);
  EXPECT_GE(VamanaNodeCache::of(db()).size(), held);
  expect_same_searches(db(), rng_, 10);
}

TEST_F(VamanaNodeCacheTest, StaysWithinItsMultipleOfTheBudget) {
  reopen(uint64_t{1} << 20);
  grow(200);
  commit();
  auto& cache = VamanaNodeCache::of(db());
  EXPECT_EQ(cache.bound(), (uint64_t{1} << 20) * VamanaNodeCache::kBudgetMultiple);
  for (int pass = 0; pass < 3; ++pass) {
    expect_same_searches(db(), rng_, 20);
    EXPECT_LE(cache.bytes(), cache.bound());
  }
  // A bound below every entry keeps nothing, and still answers.
  db().vamana_cache() = std::make_unique<VamanaNodeCache>(64);
  expect_same_searches(db(), rng_, 10);
  EXPECT_EQ(VamanaNodeCache::of(db()).size(), 0u);
}

// The cache's flat slot table against a map, through inserts, erases (which shift later keys
// back), clears and growth (of the probes, and of the dense array, which takes keys over from
// them), with keys crowded into few home probes and over two indexes; a hit
// answers the slot, the record bytes and the edges it was last given.
TEST(VamanaSlotTableTest, AnswersAsAMapThroughInsertsErasesAndGrowth) {
  std::mt19937_64 rng(52);
  VamanaSlotTable table;
  const std::vector<uint8_t> arena(2000);
  const std::vector<VamanaEdge> edge_arena(200);
  auto record_of = [&](uint32_t slot) { return std::span(arena.data() + slot % 1000, slot % 300); };
  auto edges_of = [&](uint32_t shift) {
    return std::span(edge_arena.data() + shift % 100, shift % 97);
  };
  // The slot and the shift its edges were last given with.
  std::map<std::pair<uint64_t, uint64_t>, std::pair<uint32_t, uint32_t>> model;
  auto expect_hit = [&](uint64_t index, uint64_t node, std::pair<uint32_t, uint32_t> held) {
    const auto [slot, shift] = held;
    const VamanaSlotTable::Hit hit = table.lookup(index, node);
    ASSERT_EQ(hit.slot, slot);
    ASSERT_EQ(table.find(index, node), slot);
    ASSERT_EQ(hit.record, record_of(slot).data());
    ASSERT_EQ(hit.record_size, record_of(slot).size());
    ASSERT_EQ(hit.edges, edges_of(shift).data());
    ASSERT_EQ(hit.edge_count, edges_of(shift).size());
  };
  for (int step = 0; step < 40000; ++step) {
    // Dense ids collide often near the table's size; a few far ones, ids around each size the
    // dense array may take (powers of two), and a second index too.
    const uint64_t index = 1 + rng() % 2;
    const uint64_t pick = rng() % 8;
    const uint64_t node = pick == 0   ? rng()
                          : pick == 1 ? (uint64_t{1} << (9 + rng() % 6)) + rng() % 5 - 2
                                      : rng() % 3000;
    const auto key = std::make_pair(index, node);
    const uint64_t action = rng() % 100;
    if (action < 45) {
      if (!model.contains(key)) {
        const uint32_t slot = uint32_t(rng() % 100000);
        table.insert(index, node, slot, record_of(slot), edges_of(slot));
        model[key] = {slot, slot};
      }
    } else if (action < 55) {
      const uint32_t shift = uint32_t(rng() % 1000);
      table.update_edges(index, node, edges_of(shift));
      if (model.contains(key)) model[key].second = shift;
    } else if (action < 99) {
      table.erase(index, node);
      model.erase(key);
    } else if (rng() % 20 == 0) {
      table.clear();
      model.clear();
    }
    ASSERT_EQ(table.size(), model.size());
    const auto held = model.find(key);
    if (held == model.end()) {
      ASSERT_EQ(table.find(index, node), VamanaSlotTable::kAbsent);
      ASSERT_EQ(table.lookup(index, node).record, nullptr);
    } else {
      expect_hit(index, node, held->second);
    }
    if (step % 1000 == 0) {
      for (const auto& [k, slot] : model) expect_hit(k.first, k.second, slot);
    }
  }
  for (const auto& [k, slot] : model) expect_hit(k.first, k.second, slot);
  EXPECT_EQ(table.find(3, 0), VamanaSlotTable::kAbsent);
}

// The rerank's sidecar cache against a map, through keeps that evict (a CLOCK hand over the
// values) and lookups, with keys crowded into one home (ordinals of one sequence share it) so
// that evictions shift later keys back, and values of several lengths (arena strides) reusing
// the rooms evictions give back: a found value is always the one kept under its key, every key
// held is found (and peeked where it is found), and the bytes stay within the bound.
TEST(VamanaSidecarCacheTest, AnswersAsAMapThroughKeepsAndEvictions) {
  const uint64_t entry = VamanaRecordArena::stride_of(40) + VamanaSidecarCache::kEntryCharge;
  VamanaSidecarCache cache(40 * entry);
  const uint64_t smallest = VamanaRecordArena::stride_of(8) + VamanaSidecarCache::kEntryCharge;
  std::map<std::tuple<uint32_t, uint64_t, uint64_t>, Buf> kept;
  std::mt19937_64 rng(5);
  const auto value_of = [](uint32_t collection, uint64_t sequence, uint64_t ordinal) {
    Buf value(8 + (sequence + ordinal) % 33);
    for (size_t at = 0; at < value.size(); ++at)
      value[at] = uint8_t(collection * 31 + sequence * 7 + ordinal * 3 + at);
    return value;
  };
  for (int step = 0; step < 4000; ++step) {
    const uint32_t collection = 1 + uint32_t(rng() % 2);
    const uint64_t sequence = rng() % 8 == 0 ? 3 : 1 + rng() % 120;
    const uint64_t ordinal = rng() % 4;
    if (rng() % 2 == 0) {
      Buf value = value_of(collection, sequence, ordinal);
      cache.keep(CollectionId{collection}, sequence, ordinal, value);
      kept[{collection, sequence, ordinal}] = value;
    }
    const uint8_t* peeked = cache.peek(CollectionId{collection}, sequence, ordinal);
    const std::optional<Bytes> held = cache.find(CollectionId{collection}, sequence, ordinal);
    ASSERT_EQ(peeked, held ? held->data() : nullptr);
    if (held) {
      auto known = kept.find({collection, sequence, ordinal});
      ASSERT_NE(known, kept.end());
      ASSERT_EQ(Buf(held->begin(), held->end()), known->second);
    }
    ASSERT_LE(cache.bytes(), cache.bound());
    ASSERT_LE(cache.size(), cache.bound() / smallest);
    if (step % 1000 == 999) {
      // Every key still held answers its own value, and the bytes are the held entries' costs.
      size_t held_count = 0;
      uint64_t held_bytes = 0;
      for (const auto& [key, value] : kept) {
        const auto& [c, q, o] = key;
        if (const auto found = cache.find(CollectionId{c}, q, o)) {
          ++held_count;
          held_bytes +=
              VamanaRecordArena::stride_of(value.size()) + VamanaSidecarCache::kEntryCharge;
          ASSERT_EQ(Buf(found->begin(), found->end()), value);
        }
      }
      ASSERT_EQ(held_count, cache.size());
      ASSERT_EQ(held_bytes, cache.bytes());
    }
    if (step == 2500) {
      cache.clear();
      ASSERT_EQ(cache.size(), 0u);
      ASSERT_EQ(cache.bytes(), 0u);
      ASSERT_FALSE(cache.find(CollectionId{collection}, sequence, ordinal));
    }
  }
  // A value above the whole bound is not kept; nor is one a cache of no bound is asked to keep.
  cache.keep(CollectionId{9}, 1, 0, Buf(41 * entry));
  EXPECT_FALSE(cache.find(CollectionId{9}, 1, 0));
  VamanaSidecarCache none(0);
  none.keep(CollectionId{9}, 1, 0, Buf(4));
  EXPECT_FALSE(none.find(CollectionId{9}, 1, 0));
}

}  // namespace vamana_node_cache_test
}  // namespace zorvial::engine
