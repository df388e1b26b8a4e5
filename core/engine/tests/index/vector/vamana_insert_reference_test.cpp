// vamana_insert and vamana_remove against the plain insert and remove kept here as the
// reference: every node read from the tree, a map of copied nodes as the working set, the prune
// one candidate at a time, every distance between two records the Euclidean one between their
// unit vectors. Both run the same random inserts, removes, rollbacks and reopens on
// two indexes of one database, and every graph record must come out the same bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <vector>

#include "core/engine/src/catalog/collections/flush.h"
#include "core/engine/src/catalog/collections/open.h"
#include "core/engine/src/catalog/collections/restore.h"
#include "core/engine/src/catalog/collections/tx_cursor.h"
#include "core/engine/src/catalog/collections/writer.h"
#include "core/engine/src/index/vector/quantized_vector.h"
#include "core/engine/src/index/vector/vamana_insert.h"
#include "core/engine/src/index/vector/vamana_node_cache.h"
#include "core/engine/src/index/vector/vamana_remove.h"
#include "core/engine/src/index/vector/vamana_search.h"
#include "core/engine/tests/support/vamana_test_util.h"
#include "core/kernel/src/base/saturating.h"

namespace zorvial::engine {
namespace vamana_insert_reference_test {

using kernel::Bytes;
using testing::Buf;
using testing::node_record;

// Both indexes take the same ids and records in one database, so their keys differ only in the
// index part, which graph_of strips before comparing.
constexpr uint64_t kDimension = 24;
constexpr IndexId kFast{5};
constexpr IndexId kReference{6};

// The reference working set: nodes loaded from the tree, copied, written once at the end.
struct ReferenceSet {
  Database& db;
  IndexId index;
  // Working copies by node id. A map keeps references to its nodes valid while further nodes are
  // fetched.
  std::map<uint64_t, VamanaNode> nodes;
  // Ids whose adjacency flush must write. An edit to a node not listed here would be lost; the
  // node records themselves are written elsewhere.
  std::set<uint64_t> dirty;

  // Returns false when the tree has no such node, and passes read errors on. A node already held
  // is not read again, since that copy may carry edits the tree lacks.
  Result<bool> fetch(uint64_t node) {
    if (nodes.contains(node)) return true;
    auto loaded = ZV_TRY(load_vamana_node(db, index, kDimension, node));
    if (!loaded) return false;
    nodes.emplace(node, std::move(*loaded));
    return true;
  }
  Result<void> flush() {
    for (uint64_t node : dirty) {
      auto found = nodes.find(node);
      if (found != nodes.end())
        ZV_TRY(
            write_vamana_adjacency(db, index, node, found->second.pruned, found->second.pending));
    }
    return {};
  }
};

// The Euclidean distance between the unit vectors of two records.
double link_between(const Buf& a, const Buf& b) {
  const std::vector<double> from = testing::unit_lanes_of(a, kDimension),
                            to = testing::unit_lanes_of(b, kDimension);
  double sum = 0.0;
  // Lanes are added in order and in double: another order could change the last bits, and
  // distances end up in records compared byte for byte.
  for (size_t lane = 0; lane < from.size(); ++lane)
    sum = sum + (from[lane] - to[lane]) * (from[lane] - to[lane]);
  return std::sqrt(sum);
}

// Candidates must arrive nearest first, as nothing is sorted here. The result is also nearest
// first, holds at most kVamanaDegree edges, and is empty for empty input.
std::vector<VamanaEdge> reference_prune(std::vector<VamanaCandidate> candidates) {
  std::vector<VamanaEdge> kept;
  while (!candidates.empty()) {
    // Copied, because the erase below moves the other candidates over the front element.
    const VamanaCandidate nearest = candidates.front();
    candidates.erase(candidates.begin());
    kept.push_back(VamanaEdge{nearest.node, static_cast<float>(nearest.distance)});
    if (kept.size() == kVamanaDegree) break;
    std::vector<VamanaCandidate> rest;
    // A candidate survives only if its scaled distance to the kept node exceeds its distance to
    // the centre; a tie drops it. If alpha were 1.2 and the link 0.5, the product 0.6 would keep a
    // candidate at 0.55 and drop one at 0.7. Survivors keep their order, so the front stays the
    // nearest.
    for (VamanaCandidate& c : candidates)
      if (kVamanaAlpha * link_between(nearest.record, c.record) > c.distance)
        rest.push_back(std::move(c));
    candidates = std::move(rest);
  }
  return kept;
}

// Used by the insert, where an edge to an absent node is an error. The remove skips such an edge
// instead.
Result<void> missing() {
  return std::unexpected(Error::corrupt("vamana graph neighbour record is missing"));
}

// The insert step by step as its rule reads; `reprunes` counts the overflowing neighbours.
Result<void> reference_insert(Database& db, uint64_t node, const Buf& record, size_t& reprunes) {
  VamanaGraphHeader header = ZV_TRY(read_vamana_header(db, kReference));
  // The first node has nothing to link to. It becomes the entry with count and watermark 1, and
  // its empty adjacency is still written.
  if (header.count == 0) {
    ZV_TRY(write_vamana_node(db, kReference, node, Bytes(record)));
    ZV_TRY(write_vamana_adjacency(db, kReference, node, {}, {}));
    return write_vamana_header(db, kReference, VamanaGraphHeader{node, 1, 1});
  }
  // The query is built from the record's quantized codes, so the search measures from the vector
  // as stored, not from the floats it was made of.
  QuantizedVector codes = checked_vamana_node(Bytes(record), kDimension);
  DequantizedVector lanes = dequantize(codes.codes, codes.scale);
  VamanaSearchQuery query;
  query.dimension = kDimension;
  query.lanes = lanes.lanes;
  query.norm_sq = lanes.norm_sq;
  query.metric = VectorMetric::Cosine;
  query.entry = header.entry;
  query.exclude = node;
  query.collect_limit = 200;
  NoWalkProgress progress;
  VamanaSearchResult found = ZV_TRY(vamana_search(db, kReference, query, progress));
  std::vector<VamanaEdge> neighbours = reference_prune(std::move(found.collected));

  ReferenceSet working{db, kReference, {}, {}};
  // The new node is not in the tree yet, so it must be in the working set before any neighbour is
  // pruned again; otherwise fetching it as a listed edge would report it missing.
  working.nodes[node] = VamanaNode{record, neighbours, {}};
  working.dirty.insert(node);
  // This walks the local list, not the copy inside the working node, because a prune below may
  // make the new node forget an edge during the loop.
  for (const VamanaEdge& edge : neighbours) {
    if (!ZV_TRY(working.fetch(edge.node))) return missing();
    working.dirty.insert(edge.node);
    VamanaNode& neighbour = working.nodes.at(edge.node);
    neighbour.pending.push_back(VamanaEdge{node, edge.distance});
    // At exactly kVamanaMaxEdges the back edge just waits in pending. One more edge merges both
    // lists and prunes them.
    if (neighbour.edge_count() <= kVamanaMaxEdges) continue;
    ++reprunes;
    // Copied before the lists are replaced, since the loop after the prune needs the old edges to
    // find which were dropped.
    std::vector<VamanaEdge> all = neighbour.pruned;
    all.insert(all.end(), neighbour.pending.begin(), neighbour.pending.end());
    std::vector<VamanaCandidate> candidates;
    for (const VamanaEdge& listed : all) {
      if (!ZV_TRY(working.fetch(listed.node))) return missing();
      // Uses the distance stored with the edge, widened from float, rather than computing it
      // again.
      candidates.push_back(VamanaCandidate{working.nodes.at(listed.node).record, listed.node,
                                           static_cast<double>(listed.distance)});
    }
    // Stable, so candidates the comparison treats as equal stay in list order, pruned before
    // pending.
    std::ranges::stable_sort(candidates, vamana_candidate_before);
    std::vector<VamanaEdge> kept = reference_prune(std::move(candidates));
    // Links are kept on both sides, so each dropped node must forget this neighbour too. The
    // dropped node can be the one being inserted.
    for (const VamanaEdge& listed : all) {
      if (std::ranges::any_of(kept, [&](const VamanaEdge& e) { return e.node == listed.node; }))
        continue;
      working.dirty.insert(listed.node);
      if (working.nodes.contains(listed.node)) working.nodes.at(listed.node).forget(edge.node);
    }
    VamanaNode& pruned = working.nodes.at(edge.node);
    pruned.pruned = std::move(kept);
    pruned.pending.clear();
  }
  uint64_t count = header.count + 1;
  // The entry is chosen again once the count has doubled since the watermark, but not below 64.
  // From watermark 1 this happens at 64, which sets the watermark to 64, and next at 128. The
  // saturating product cannot wrap to a small number.
  if (count >= 64 && count >= kernel::saturating_mul(header.watermark, 2)) {
    // Runs before the writes below, so it sees the tree without the new node or the changed
    // adjacency. Moving it after them could select a different entry. If none is found, entry and
    // watermark stay as they were.
    auto entry = ZV_TRY(select_vamana_entry(db, kReference, kDimension));
    if (entry) header.entry = *entry, header.watermark = count;
  }
  ZV_TRY(write_vamana_node(db, kReference, node, Bytes(record)));
  ZV_TRY(working.flush());
  return write_vamana_header(db, kReference,
                             VamanaGraphHeader{header.entry, count, header.watermark});
}

// Deletes the key directly through the writer, so it has to tell the node cache itself that the
// node is gone.
Result<void> delete_key(Database& db, uint64_t node, const Key& key) {
  VamanaNodeCache& cache = VamanaNodeCache::of(db);
  PageWalStore* store = ZV_TRY(require_writer(db));
  ZV_TRY(writer_delete(*store, Bytes(key)));
  cache.removed(db, kReference, node);
  return {};
}

// The remove as its rule reads: detach, repair the former neighbours pairwise, move the entry.
Result<void> reference_remove(Database& db, uint64_t node) {
  auto removed = ZV_TRY(load_vamana_node(db, kReference, kDimension, node));
  if (!removed) return {};
  VamanaGraphHeader header = ZV_TRY(read_vamana_header(db, kReference));
  ReferenceSet working{db, kReference, {}, {}};
  // Former neighbours that still load, pruned before pending. The order matters: it decides ties
  // in the repair and which node may become the entry.
  std::vector<uint64_t> live;
  for (const auto* list : {&removed->pruned, &removed->pending}) {
    for (const VamanaEdge& edge : *list) {
      if (!ZV_TRY(working.fetch(edge.node))) continue;
      working.dirty.insert(edge.node);
      working.nodes.at(edge.node).forget(node);
      live.push_back(edge.node);
    }
  }
  // Each former neighbour gains at most one edge as `a`, to the nearest other one it does not link
  // to, if both have room. Edges added earlier in the pass count. With 7, 8 and 9 unlinked and
  // distances 7-8 0.3, 8-9 0.4, 7-9 0.5: 7 takes 8, 8 then takes 9, and 9 takes 7.
  for (uint64_t a : live) {
    VamanaNode& from = working.nodes.at(a);
    std::optional<uint64_t> best;
    double best_distance = 0;
    for (uint64_t b : live) {
      if (b == a || from.links_to(b)) continue;
      VamanaNode& to = working.nodes.at(b);
      if (from.edge_count() >= kVamanaMaxEdges || to.edge_count() >= kVamanaMaxEdges) continue;
      double d = link_between(from.record, to.record);
      // Strictly less, so on equal distances the one earlier in `live` wins.
      if (!best || d < best_distance) best = b, best_distance = d;
    }
    if (!best) continue;
    const float stored = static_cast<float>(best_distance);
    working.dirty.insert(a);
    from.pending.push_back(VamanaEdge{*best, stored});
    working.dirty.insert(*best);
    working.nodes.at(*best).pending.push_back(VamanaEdge{a, stored});
  }
  uint64_t count = header.count == 0 ? 0 : header.count - 1;
  // The last node is going, so the header is zeroed and the next insert takes the empty-graph
  // path.
  if (header.count < 2) {
    header.entry = 0, header.watermark = 0;
  } else if (header.entry == node) {
    header.entry =
        live.empty() ? ZV_TRY(find_other_vamana_node(db, kReference, node)) : live.front();
    header.watermark = count;
  } else {
    // Lowering the watermark measures later growth from the smaller graph: after a fall from 100
    // to 70, the entry is chosen again at 140, not 200.
    header.watermark = std::min(header.watermark, count);
  }
  ZV_TRY(delete_key(db, node, vamana_node_key(kReference, node)));
  ZV_TRY(delete_key(db, node, vamana_adjacency_key(kReference, node)));
  ZV_TRY(working.flush());
  return write_vamana_header(db, kReference,
                             VamanaGraphHeader{header.entry, count, header.watermark});
}

// Every graph record of `index` (header, nodes, adjacency), keys without the index part.
std::vector<std::pair<Buf, Buf>> graph_of(Database& db, IndexId index) {
  std::vector<std::pair<Buf, Buf>> out;
  for (const Key& prefix : {vamana_node_key_prefix(index), vamana_adjacency_key_prefix(index)}) {
    auto cursor = tx_cursor_seek(db, Bytes(prefix));
    EXPECT_TRUE(cursor);
    while (cursor) {
      auto entry = cursor->next();
      EXPECT_TRUE(entry);
      if (!entry || !*entry) break;
      const Buf& key = (*entry)->key;
      if (key.size() < prefix.size() || !std::equal(prefix.begin(), prefix.end(), key.begin()))
        break;
      Buf tail(key.begin() + std::ptrdiff_t(prefix.size()), key.end());
      // The prefix's first byte goes back in front of the tail, while the rest of the prefix, with
      // the index part, is left out.
      tail.insert(tail.begin(), prefix.front());
      out.emplace_back(std::move(tail), (*entry)->value);
    }
  }
  return out;
}

class VamanaInsertReference : public ::testing::Test {
 protected:
  void SetUp() override { reopen(); }
  void reopen() {
    // The old database must be closed first: emplace evaluates its argument before destroying the
    // held value, so both would otherwise be open on one directory.
    db_.reset();
    db_.emplace(testing::open_ok(dir_.sub("db"),
                                 testing::config_with(SyncMode::Normal, uint64_t{64} << 20)));
  }
  Database& db() { return *db_; }

  std::vector<float> lanes() {
    std::normal_distribution<float> unit(0.0f, 1.0f);
    std::uniform_real_distribution<double> exponent(-1.0, 1.0);
    std::vector<float> out(kDimension);
    // Spread in every lane, so that prunes keep many edges and neighbours overflow; lengths
    // over two decades, and now and then the zero vector, which lies 1 from every direction.
    if (rng_() % 40 == 0) return out;
    const double length = std::pow(10.0, exponent(rng_));
    for (float& lane : out) lane = float(unit(rng_) * length);
    return out;
  }
  // One random step on both indexes among ids 1..`ids`: a remove, or a (re)insert.
  void step(uint64_t ids) {
    // Ids start at 1; 0 is what the header of an emptied graph holds as entry.
    const uint64_t id = 1 + rng_() % ids;
    // Only the fast index is asked. The reference is taken to hold the same ids, which the graph
    // comparisons check.
    auto held = load_vamana_node(db(), kFast, kDimension, id);
    ASSERT_TRUE(held) << held.error().display();
    const bool present = held->has_value();
    if (present) {
      auto fast = vamana_remove(db(), fast_descriptor_, id);
      ASSERT_TRUE(fast) << fast.error().display();
      auto reference = reference_remove(db(), id);
      ASSERT_TRUE(reference) << reference.error().display();
      // About a third of the removes end here; the others insert the same id again with a new
      // vector.
      if (rng_() % 3 == 0) return;
    }
    // One record serves both inserts, so the random draws cannot differ between the indexes.
    const Buf record = node_record(lanes());
    auto fast = vamana_insert(db(), fast_descriptor_, id, record);
    ASSERT_TRUE(fast) << fast.error().display();
    auto reference = reference_insert(db(), id, record, reprunes_);
    ASSERT_TRUE(reference) << reference.error().display();
  }
  void steps(size_t count, uint64_t ids) {
    // A fatal assertion in step returns only from step, so the loop has to check for it and stop.
    for (size_t at = 0; at < count && !HasFatalFailure(); ++at) {
      step(ids);
      if (at % 25 == 0) {
        EXPECT_EQ(graph_of(db(), kFast), graph_of(db(), kReference)) << "step " << at;
      }
    }
    EXPECT_EQ(graph_of(db(), kFast), graph_of(db(), kReference));
  }
  void commit() { ASSERT_TRUE(flush_allocators(db())); }
  void roll_back() { ASSERT_TRUE(restore_catalog_after_rollback(db())); }

  std::mt19937_64 rng_{2052};
  IndexDescriptor fast_descriptor_ = testing::vamana_descriptor(kDimension, kFast);
  size_t reprunes_ = 0;
  kernel::testing::TempDir dir_{"vamana-insert-reference"};
  // Declared after the directory, so it is destroyed first and closes before the directory object
  // goes.
  std::optional<Database> db_;
};

TEST_F(VamanaInsertReference, SameRecordsThroughInsertsRemovesRollbacksAndReopens) {
  steps(260, 220);
  commit();
  steps(120, 220);
  roll_back();
  EXPECT_EQ(graph_of(db(), kFast), graph_of(db(), kReference));
  steps(120, 220);
  commit();
  reopen();
  steps(200, 300);
  commit();
  reopen();
  steps(80, 300);
  // Two empty graphs would also compare equal, so this shows that the comparisons had records to
  // work on.
  ASSERT_FALSE(graph_of(db(), kFast).empty());
  // Neighbours overflowed and were pruned again, so the re-prune path was compared too.
  EXPECT_GT(reprunes_, 20u);
}

}  // namespace vamana_insert_reference_test
}  // namespace zorvial::engine
