// The Vamana graph index through real rows: registered, built over the rows already there,
// kept in step by puts, updates and deletes across commits, rollbacks and reopens, searched
// through the approximate entries with the exact rerank, refused at plan time, and dropped.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/engine/src/catalog/collections/index_drop.h"
#include "core/engine/src/catalog/collections/restore.h"
#include "core/engine/src/index/vector/approximate_search.h"
#include "core/engine/src/index/vector/quantized_vector.h"
#include "core/engine/src/index/vector/vamana_maintenance.h"
#include "core/engine/src/index/vector/vamana_rerank.h"
#include "core/engine/src/index/vector/vamana_search.h"
#include "core/engine/src/records/dense_record.h"
#include "core/engine/src/records/row_keys.h"
#include "core/engine/src/writes/index_build.h"
#include "core/engine/src/writes/row_delete.h"
#include "core/engine/src/writes/row_put.h"
#include "core/engine/tests/support/json_fixture.h"
#include "core/engine/tests/support/vamana_test_util.h"
#include "core/engine/tests/support/vector_index_fixture.h"

namespace zorvial::engine {
namespace vamana_index_test {

using testing::Buf;
using testing::fails_with;

// Ordinals count from zero, so the sixth name is 5. Both the sidecar keys read by rows() and the
// locators built in graph_matches() use it; a field added before emb would shift it.
constexpr uint64_t kEmbOrdinal = 5;  // "__z7_key", email, nick, n, doc, emb
constexpr uint64_t kU64Max = std::numeric_limits<uint64_t>::max();

// std::to_string writes six decimals, so a lane such as 0.12345678 reaches the row as 0.123457.
// Expected distances are therefore worked out from the stored sidecars, not from the floats passed
// in here.
std::string emb_doc(const std::vector<float>& lanes) {
  std::string doc = "{\"emb\":[";
  for (size_t i = 0; i < lanes.size(); ++i) doc += (i ? "," : "") + std::to_string(lanes[i]);
  return doc + "]}";
}

// Fails the first call when asked to.
class RefusingProgress final : public WalkProgress {
 public:
  // Counts the call before failing it, and fails each later call too, so a caller that carries on
  // after a refusal shows up as a count above 1.
  Result<void> report(uint8_t, uint64_t) override {
    ++calls;
    return std::unexpected(Error::budget_exceeded(BudgetResource::Candidates, 0, 1));
  }
  int calls = 0;
};

// Expected results are derived from the rows and sidecars in the store at the moment of the check,
// not from a copy kept beside it. A check thus holds before a commit as well as after a rollback
// or reopen. The vector dimension is fixed at 3 throughout.
class VamanaIndexTest : public testing::VectorIndexFixture {
 protected:
  // The small default unit keeps larger tables from fitting in one unit: 30 rows at 4 a unit need
  // at least eight.
  IndexId build(const std::string& name, uint64_t rows_per_unit = 4,
                IndexFamily family = IndexFamily::VamanaGraph) {
    return build_index(name, family, rows_per_unit);
  }

  // Every row's stored record and sidecar, by sequence.
  struct StoredRow {
    Buf record;
    // Empty when the row has no vector, either because the field was left out or because it was
    // null; such a row must have no node in the graph.
    std::optional<Buf> sidecar;
  };
  std::map<uint64_t, StoredRow> rows() {
    std::map<uint64_t, StoredRow> out;
    Key prefix = collection_key_prefix(kRowKeyTag, docs_);
    for (kernel::OwnedEntry& entry : entries_under(prefix)) {
      auto entity = decode_entity_key(kernel::Bytes(entry.key));
      EXPECT_TRUE(entity);
      Key sidecar_key = vector_sidecar_key(*entity, kEmbOrdinal);
      auto sidecar = db().store().main_get(kernel::Bytes(sidecar_key));
      EXPECT_TRUE(sidecar);
      // A failed sidecar read has already been recorded by the EXPECT above; it is kept as an
      // empty sidecar so that the remaining rows are still read.
      out[entity->sequence] = StoredRow{std::move(entry.value), sidecar ? *sidecar : std::nullopt};
    }
    return out;
  }

  // Seeks to the prefix and reads forward. Keys come in order, so those sharing the prefix lie
  // together and the first key outside it ends the list.
  std::vector<kernel::OwnedEntry> entries_under(const Key& prefix) {
    std::vector<kernel::OwnedEntry> out;
    auto cursor = tx_cursor_seek(db(), kernel::Bytes(prefix));
    EXPECT_TRUE(cursor);
    while (cursor) {
      auto entry = cursor->next();
      EXPECT_TRUE(entry);
      // Three cases end the loop: a failed read, the end of the store, and a key past the prefix.
      // The order matters, since the key may be looked at only once an entry is known to exist.
      if (!entry || !*entry || !key_has_prefix(kernel::Bytes((*entry)->key), kernel::Bytes(prefix)))
        break;
      out.push_back(std::move(**entry));
    }
    return out;
  }

  // One node per row with a vector, holding quantize_sidecar of its sidecar under the row's
  // layout, and the graph invariants.
  ::testing::AssertionResult graph_matches(IndexId id) {
    std::map<uint64_t, Buf> want;
    for (const auto& [sequence, row] : rows()) {
      if (!row.sidecar) continue;
      // The layout id is taken from the row's own record, so the expected locator follows the
      // layout that this row was written under.
      Key locator =
          *encode_vector_field_ref(*record_layout_id(kernel::Bytes(row.record)), kEmbOrdinal);
      want[sequence] = *quantize_sidecar(kernel::Bytes(locator), kernel::Bytes(*row.sidecar), 3);
    }
    std::map<uint64_t, Buf> have;
    for (uint64_t node : testing::vamana_node_ids(db(), id))
      have[node] = testing::vamana_node(db(), id, 3, node).record;
    // This helper reports through gtest and returns nothing here, so graph_matches can still
    // return success after it has recorded a failure. A caller that must stop at the first bad
    // graph has to check HasFailure() too.
    testing::expect_vamana_graph(db(), id, 3);
    // Comparing whole maps catches a row without a node, a node without a row and a node with
    // stale bytes. If the two counts in the message below are equal, the ids or the record
    // contents differ.
    if (have == want) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "graph " << id.value << " holds " << have.size()
                                         << " nodes, rows want " << want.size();
  }

  // The nearest k rows by their stored vectors, of all rows or of those in `among` only.
  std::vector<VectorCandidate> brute_force(const std::vector<float>& query, uint64_t k,
                                           VectorMetric metric = VectorMetric::SquaredL2,
                                           const std::optional<std::set<uint64_t>>& among = {}) {
    // A full scan that uses no index, which makes it the reference for the searches. Fewer than k
    // rows with a vector simply give a shorter answer.
    TopK best;
    std::vector<double> lanes = widen_lanes(query);
    for (const auto& [sequence, row] : rows()) {
      // `among` narrows the scan to given sequences, which lets a test check the ranking of a
      // partial walk apart from the question of which nodes that walk reached.
      if (!row.sidecar || (among && !among->contains(sequence))) continue;
      best.push(k, VectorCandidate{EntityId{docs_, sequence},
                                   *exact_distance(kernel::Bytes(*row.sidecar), lanes, metric,
                                                   squared_norm(lanes))});
    }
    return best.take_sorted();
  }

  // `bound` is the last candidate of the page before; without it the search starts from the
  // nearest row. The caller must keep 1 <= k <= ef <= 65536 or gets an InvalidInput error.
  Result<ApproximateVectorResult> search(IndexId id, const std::vector<float>& query, uint64_t k,
                                         uint64_t ef,
                                         std::optional<VectorCandidate> bound = std::nullopt,
                                         VectorMetric metric = VectorMetric::SquaredL2) {
    NoWalkProgress progress;
    return vamana_search_entry(db(), id, query, metric, k, ef, bound, kU64Max, progress);
  }

  void expect_same(const std::vector<VectorCandidate>& got,
                   const std::vector<VectorCandidate>& want) {
    // The sizes must agree before the loop indexes both lists. A failed ASSERT returns from this
    // helper only, so the calling test goes on.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].entity, want[i].entity) << i;
      // Equality without a tolerance: the search has to report the exact distance over the stored
      // lanes, not the approximate one from the quantized node. The entity check above also pins
      // the order of ties.
      EXPECT_EQ(got[i].distance, want[i].distance) << i;
    }
  }
};

TEST_F(VamanaIndexTest, BuildsOverExistingRowsAndFollowsWrites) {
  for (int i = 1; i <= 30; ++i)
    put("k" + std::to_string(i),
        i % 5 == 0 ? R"({"nick":"none"})" : emb_doc({float(i), 0.5f, float(i % 7) - 3}));
  commit();
  IndexId id = build("emb_g");
  // The rows numbered 5, 10, 15, 20, 25 and 30 have no vector, which leaves 24 of the 30 with a
  // node.
  EXPECT_EQ(testing::vamana_node_ids(db(), id).size(), 24u);
  EXPECT_TRUE(graph_matches(id));

  // A row gains its vector, one changes it, one loses it, one is deleted, one is new.
  put("k5", emb_doc({-5, 5, 0}));
  put("k1", emb_doc({0.25f, 0, 0}));
  put("k2", R"({"emb":null})");
  remove("k3");
  put("k31", emb_doc({21, 21, 21}));
  // Checked before the commit, so the graph has to change within the same transaction as the rows.
  EXPECT_TRUE(graph_matches(id));
  commit();

  // The same vector again changes nothing in the graph.
  std::vector<kernel::OwnedEntry> before = entries_under(vamana_adjacency_key_prefix(id));
  // For i = 4 the loop above gave 4, 0.5 and 4 % 7 - 3 = 1, so these are the lanes k4 already
  // holds.
  put("k4", emb_doc({4, 0.5f, 1}));
  std::vector<kernel::OwnedEntry> after = entries_under(vamana_adjacency_key_prefix(id));
  ASSERT_EQ(before.size(), after.size());
  for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(before[i].value, after[i].value);

  reopen();
  EXPECT_TRUE(graph_matches(id));
  std::vector<float> query{3, 0.5f, 0};
  auto found = search(id, query, 3, 40);
  ASSERT_TRUE(found) << found.error().display();
  EXPECT_EQ(found->format, VectorIndexFormat::VamanaGraphV1);
  EXPECT_EQ(found->ef, 40u);
  // The count is 24 again after the writes: k5 and k31 each added a node, k2 and k3 each lost one.
  // An ef of 40 exceeds that, so the answer can be held against the full scan.
  EXPECT_EQ(found->examined, 24u);  // a small graph is reached whole
  EXPECT_EQ(found->reranked, 24u);
  expect_same(found->candidates, brute_force(query, 3));

  // The next page continues strictly after the last row of the first.
  auto next = search(id, query, 3, 40, found->candidates.back());
  ASSERT_TRUE(next);
  // The two pages together must be the nearest six rows, so the second is compared with places
  // four to six. A repeated or skipped row at the page border would shift them.
  std::vector<VectorCandidate> six = brute_force(query, 6);
  expect_same(next->candidates, std::vector<VectorCandidate>(six.begin() + 3, six.end()));

  ASSERT_TRUE(begin_drop_index(db(), id));
  put("k32", emb_doc({1, 1, 1}));  // a dropping index is no longer maintained
  EXPECT_FALSE(main_has(vamana_node_key(id, 32)));
  // A drop may take several calls, and a true value says it is finished. The ASSERT leaves the
  // test on an error, before the value is read.
  while (true) {
    auto step = finish_drop_index(db(), id);
    ASSERT_TRUE(step) << step.error().display();
    if (*step) break;
  }
  EXPECT_TRUE(entries_under(vamana_node_key_prefix(id)).empty());
  EXPECT_TRUE(entries_under(vamana_adjacency_key_prefix(id)).empty());
  // The removal must also hold after a reopen, not just in the view of the database that made it.
  reopen();
  EXPECT_TRUE(entries_under(vamana_node_key_prefix(id)).empty());
}

// k and ef are at the smallest values accepted, so the empty answer comes from the graph having no
// nodes. That is a success with zero counts, not an error.
TEST_F(VamanaIndexTest, EmptyIndexAnswersNothing) {
  IndexId id = build("emb_g");
  auto found = search(id, {1, 2, 3}, 1, 1);
  ASSERT_TRUE(found) << found.error().display();
  EXPECT_TRUE(found->candidates.empty());
  EXPECT_EQ(found->examined, 0u);
  EXPECT_EQ(found->reranked, 0u);
}

TEST_F(VamanaIndexTest, RerankProvesNodesAgainstTheirSidecars) {
  for (int i = 1; i <= 3; ++i) put("k" + std::to_string(i), emb_doc({float(i), 1, 1}));
  commit();
  IndexId id = build("emb_g");
  IndexDescriptor d = descriptor(id);
  // Builds a fresh list on each call from the stored node records. The nodes are out of order and
  // share the same 0, so neither place nor score hints at the nearest: a rerank that trusted them
  // could not be sure to find row 1, at squared distance 0.04 against 0.64 for row 2.
  auto candidates = [&] {
    VamanaResults out;
    for (uint64_t node : {3, 1, 2})
      out.push(node, 0, kernel::Bytes(testing::vamana_node(db(), id, 3, node).record));
    return out;
  };
  std::vector<float> query{1.2f, 1, 1};
  double norm = squared_norm(widen_lanes(query));
  NoWalkProgress progress;
  auto best = rerank_vamana_results(db(), d, candidates(), query, norm, VectorMetric::SquaredL2, 1,
                                    std::nullopt, progress);
  ASSERT_TRUE(best) << best.error().display();
  expect_same(*best, brute_force(query, 1));

  RefusingProgress refusing;
  EXPECT_TRUE(fails_with(rerank_vamana_results(db(), d, candidates(), query, norm,
                                               VectorMetric::SquaredL2, 1, std::nullopt, refusing),
                         Error::Kind::Cancelled, ""));
  // Three candidates were waiting, yet one refusal has to end the rerank.
  EXPECT_EQ(refusing.calls, 1);

  // A node record whose locator names another field of the layout.
  VamanaResults moved = candidates();
  // Changes the field ordinal from 5, emb, to 4, doc. The edit is made to this list in memory, so
  // the later cases still start from the stored records.
  moved.mutable_record(0)[5] = 4;
  EXPECT_TRUE(
      testing::corrupt(rerank_vamana_results(db(), d, moved, query, norm, VectorMetric::SquaredL2,
                                             1, std::nullopt, progress),
                       "vamana node locator field/layout mismatch"));

  // A sidecar changed behind the graph.
  Key sidecar = vector_sidecar_key(EntityId{docs_, 2}, kEmbOrdinal);
  // Written straight to the store and not through a row put, so index maintenance does not run and
  // node 2 still holds the quantized form of 2, 1, 1. Row 2 is not the nearest and k is 1, but the
  // mismatch must still fail the whole rerank.
  ASSERT_TRUE(db().store().main_put(kernel::Bytes(sidecar),
                                    kernel::Bytes(testing::sidecar_of({2, 1, 1.5f}))));
  EXPECT_TRUE(
      testing::corrupt(rerank_vamana_results(db(), d, candidates(), query, norm,
                                             VectorMetric::SquaredL2, 1, std::nullopt, progress),
                       "vamana node head differs from authoritative sidecar"));
  // The row record and its node stay in place; only the vector they refer to is gone. This must be
  // reported as corruption, not passed over as a row without a vector.
  ASSERT_TRUE(db().store().main_remove(kernel::Bytes(sidecar)));
  EXPECT_TRUE(
      testing::corrupt(rerank_vamana_results(db(), d, candidates(), query, norm,
                                             VectorMetric::SquaredL2, 1, std::nullopt, progress),
                       "vamana node locator points to missing sidecar"));
}

// A cosine order over norms spread across two decades: the entry answers the nodes of the
// cosine walk from the entry point, ranked by their exact cosine distances (at an ef above the
// row count, the true nearest rows).
TEST_F(VamanaIndexTest, CosineOrderOverWideNormsRanksItsWalkExactly) {
  std::mt19937_64 random(76);
  std::normal_distribution<float> lane(0.0f, 1.0f);
  std::uniform_real_distribution<float> exponent(-1.0f, 1.0f);
  auto wide = [&] {
    // The scale runs from 0.1 to 10; an exponent of 0.5 gives about 3.16. Scaling a vector leaves
    // its cosine distance as it was, so an order that let the norm in would rank these rows
    // wrongly.
    const float scale = std::pow(10.0f, exponent(random));
    return std::vector<float>{scale * lane(random), scale * lane(random), scale * lane(random)};
  };
  for (int i = 1; i <= 200; ++i) put("k" + std::to_string(i), emb_doc(wide()));
  commit();
  IndexId id = build("emb_g");
  ASSERT_TRUE(graph_matches(id));
  auto header = read_vamana_header(db(), id);
  ASSERT_TRUE(header) << header.error().display();

  // vamana_search's cosine walk from the entry point, as the entry runs it.
  auto walk = [&](const std::vector<float>& query, uint64_t ef) {
    std::vector<double> lanes = widen_lanes(query);
    VamanaSearchQuery search;
    search.dimension = 3;
    search.lanes = lanes;
    search.norm_sq = squared_norm(lanes);
    search.metric = VectorMetric::Cosine;
    search.entry = header->entry;
    search.search_list = ef;
    NoWalkProgress progress;
    auto found = vamana_search(db(), id, search, progress);
    EXPECT_TRUE(found) << found.error().display();
    std::set<uint64_t> nodes;
    for (const VamanaResults::Entry& entry : found->results.entries) nodes.insert(entry.node);
    return std::pair{nodes, found->examined};
  };
  for (int q = 0; q < 20; ++q) {
    const std::vector<float> query = wide();
    for (uint64_t ef : {2, 5, 12, 400}) {
      SCOPED_TRACE("query " + std::to_string(q) + " ef " + std::to_string(ef));
      // Keeps k within ef, as the entry requires: an ef of 2 gives k = 2, the others give 5.
      const uint64_t k = std::min<uint64_t>(ef, 5);
      auto found = search(id, query, k, ef, std::nullopt, VectorMetric::Cosine);
      ASSERT_TRUE(found) << found.error().display();
      const auto [nodes, examined] = walk(query, ef);
      EXPECT_EQ(found->examined, examined);
      EXPECT_EQ(found->reranked, nodes.size());
      // At a small ef the walk may miss a true neighbour, so the ranking is checked among the
      // nodes it returned. At 400, twice the row count, the next line also demands the true
      // nearest rows.
      expect_same(found->candidates, brute_force(query, k, VectorMetric::Cosine, nodes));
      if (ef >= 200) expect_same(found->candidates, brute_force(query, k, VectorMetric::Cosine));
    }
  }
  EXPECT_TRUE(graph_matches(id));  // searches change no record
}

TEST_F(VamanaIndexTest, EntryAndPlanRefusals) {
  put("k1", emb_doc({1, 2, 3}));
  commit();
  IndexId graph = build("emb_g");
  IndexId exact = create(testing::family_request(docs_, "emb_x", IndexFamily::ExactVector));
  CollectionId other = add_collection("other");
  // Created but never built, and in another collection. The search entry refuses it for its state,
  // while the plan check, which knows the collection asked for, refuses it for belonging
  // elsewhere.
  IndexId foreign = create(testing::family_request(other, "emb_o", IndexFamily::VamanaGraph));
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const char* shape = "query vector has wrong dimension or non-finite lane";
  NoWalkProgress progress;
  auto entry = [&](IndexId id, std::vector<float> query, uint64_t k, uint64_t ef,
                   VectorMetric metric = VectorMetric::SquaredL2) {
    return vamana_search_entry(db(), id, query, metric, k, ef, std::nullopt, kU64Max, progress);
  };
  const char* range = "vamana graph search requires 1 <= k <= ef <= 65536";
  // The four refusals sit at the edges of the range: k of 0, ef of 0, k one above ef, and ef one
  // above 65536. The call after them takes both at the maximum over a single row, so a k beyond
  // the row count is no error.
  EXPECT_TRUE(fails_with(entry(graph, {1, 2, 3}, 0, 1), Error::Kind::InvalidInput, range));
  EXPECT_TRUE(fails_with(entry(graph, {1, 2, 3}, 1, 0), Error::Kind::InvalidInput, range));
  EXPECT_TRUE(fails_with(entry(graph, {1, 2, 3}, 3, 2), Error::Kind::InvalidInput, range));
  EXPECT_TRUE(fails_with(entry(graph, {1, 2, 3}, 1, 65537), Error::Kind::InvalidInput, range));
  EXPECT_TRUE(entry(graph, {1, 2, 3}, 65536, 65536));
  EXPECT_TRUE(fails_with(entry(exact, {1, 2, 3}, 1, 1), Error::Kind::InvalidInput,
                         "index is not a vamana graph index"));
  EXPECT_TRUE(
      fails_with(entry(foreign, {1, 2, 3}, 1, 1), Error::Kind::InvalidInput, "index is not ready"));
  EXPECT_TRUE(fails_with(entry(graph, {1, nan, 3}, 1, 1), Error::Kind::InvalidInput, shape));
  EXPECT_TRUE(fails_with(entry(graph, {1, 2}, 1, 1), Error::Kind::InvalidInput, shape));
  // Cosine distance divides by the norm of the query, so a zero vector has none. The other two
  // metrics are defined for it and accept it below.
  EXPECT_TRUE(fails_with(entry(graph, {0, 0, 0}, 1, 1, VectorMetric::Cosine),
                         Error::Kind::InvalidInput, "cosine query vector must have nonzero norm"));
  EXPECT_TRUE(entry(graph, {0, 0, 0}, 1, 1, VectorMetric::NegativeDot));
  EXPECT_TRUE(entry(graph, {0, 0, 0}, 1, 1, VectorMetric::SquaredL2));

  auto plan = [&](IndexId id, std::vector<float> query, uint64_t ef,
                  VectorMetric metric = VectorMetric::SquaredL2) {
    return check_approximate_vector_query(db(), docs_, id, query, metric, ef);
  };
  // The plan check is given no k, so its message speaks of ef alone.
  const char* ef_range = "approximate vector ef requires 1..=65536";
  EXPECT_TRUE(fails_with(plan(graph, {1, 2, 3}, 0), Error::Kind::InvalidInput, ef_range));
  EXPECT_TRUE(fails_with(plan(graph, {1, 2, 3}, 65537), Error::Kind::InvalidInput, ef_range));
  EXPECT_TRUE(fails_with(plan(exact, {1, 2, 3}, 1), Error::Kind::InvalidInput,
                         "query requires a quantized-vector or vamana-graph index"));
  EXPECT_TRUE(fails_with(plan(foreign, {1, 2, 3}, 1), Error::Kind::InvalidInput,
                         "query index belongs to another collection"));
  EXPECT_TRUE(fails_with(plan(graph, {1, 2, nan}, 1), Error::Kind::InvalidInput, shape));
  EXPECT_TRUE(fails_with(plan(graph, {0, 0, 0}, 1, VectorMetric::Cosine), Error::Kind::InvalidInput,
                         "cosine query vector must have nonzero norm"));
  auto prepared = plan(graph, {1, 2, 3}, 65536);
  ASSERT_TRUE(prepared) << prepared.error().display();
  EXPECT_EQ(prepared->index.id, graph);
  EXPECT_EQ(prepared->query, (std::vector<float>{1, 2, 3}));
  // 1 + 4 + 9 = 14, exact in a double.
  EXPECT_EQ(prepared->query_norm_sq, 14.0);
  EXPECT_EQ(*vector_index_dimension(prepared->index), 3u);
  // A copy, so the stored descriptor is untouched. The kind stays wrong through both checks below
  // and the family alone changes, which selects the message.
  IndexDescriptor wrong = prepared->index;
  wrong.kind = Kind{Kind::Text};
  EXPECT_TRUE(
      testing::corrupt(vector_index_dimension(wrong), "vamana graph descriptor family/kind"));
  wrong.family = IndexFamily::ExactVector;
  EXPECT_TRUE(
      testing::corrupt(vector_index_dimension(wrong), "quantized vector descriptor family/kind"));
}

// The quantized entry: its own range message, its family and list checks, and an answer
// equal to the brute-force one, by scan and by a candidate list.
TEST_F(VamanaIndexTest, QuantizedEntryChecksAndAnswers) {
  for (int i = 1; i <= 12; ++i) put("k" + std::to_string(i), emb_doc({float(i), 2, float(i % 3)}));
  commit();
  IndexId quantized = build("emb_q", 4, IndexFamily::QuantizedVector);
  IndexId graph = build("emb_g");
  NoWalkProgress progress;
  std::vector<float> query{4.4f, 2, 1};
  auto entry = [&](IndexId id, uint64_t k, uint64_t ef, CandidateRestriction restriction = {}) {
    return quantized_search_entry(db(), id, query, VectorMetric::SquaredL2, k, ef, restriction,
                                  std::nullopt, kU64Max, kU64Max, progress);
  };
  const char* range = "quantized vector search requires 1 <= k <= ef <= 65536";
  EXPECT_TRUE(fails_with(entry(quantized, 0, 1), Error::Kind::InvalidInput, range));
  EXPECT_TRUE(fails_with(entry(quantized, 2, 1), Error::Kind::InvalidInput, range));
  EXPECT_TRUE(fails_with(entry(quantized, 1, 65537), Error::Kind::InvalidInput, range));
  EXPECT_TRUE(fails_with(entry(graph, 1, 1), Error::Kind::InvalidInput,
                         "index is not a quantized vector index"));
  const char* listed = "filtered candidates must be same-collection, sorted and unique";
  // Each list breaks one rule: a repeated sequence, a descending one, and a row of another
  // collection. k = 1 and ef = 4 are in range, so the list is what gets refused.
  std::vector<ListedCandidate> repeated{{2, docs_}, {2, docs_}};
  std::vector<ListedCandidate> unordered{{3, docs_}, {2, docs_}};
  std::vector<ListedCandidate> foreign{{2, CollectionId{docs_.value + 1}}};
  for (const auto* list : {&repeated, &unordered, &foreign}) {
    EXPECT_TRUE(fails_with(entry(quantized, 1, 4, std::span<const ListedCandidate>(*list)),
                           Error::Kind::InvalidInput, listed));
  }

  auto scanned = entry(quantized, 3, 12);
  ASSERT_TRUE(scanned) << scanned.error().display();
  EXPECT_EQ(scanned->format, VectorIndexFormat::SymmetricInt8ScanV1);
  // ef equals the row count, so all 12 rows reach the rerank and the answer must match the full
  // scan.
  EXPECT_EQ(scanned->examined, 12u);
  EXPECT_EQ(scanned->reranked, 12u);
  expect_same(scanned->candidates, brute_force(query, 3));
  // Row 4 holds 4, 2, 1 at squared distance 0.16 from the query and row 5 holds 5, 2, 2 at 1.36;
  // rows 1 and 9 are at 11.56 and 22.16. The two nearest of the list are therefore 4 and 5.
  std::vector<ListedCandidate> some{{1, docs_}, {4, docs_}, {5, docs_}, {9, docs_}};
  auto from_list = entry(quantized, 2, 4, std::span<const ListedCandidate>(some));
  ASSERT_TRUE(from_list) << from_list.error().display();
  EXPECT_EQ(from_list->examined, 4u);
  ASSERT_EQ(from_list->candidates.size(), 2u);
  EXPECT_EQ(from_list->candidates[0].entity.sequence, 4u);
  EXPECT_EQ(from_list->candidates[1].entity.sequence, 5u);
}

// Random puts (with, without and with a null vector), deletes, commits, rollbacks and reopens;
// after every step the graph holds one node per row with a vector, equal to quantize_sidecar of
// its sidecar, with every adjacency naming live nodes within the bounds and both directions.
TEST_F(VamanaIndexTest, ModelOfRowWritesCommitsRollbacksAndReopens) {
  // A fixed seed repeats the same draws on a given standard library, so a failing step number can
  // be reached again.
  std::mt19937_64 random(2027);
  // Gives 0 to n - 1. n must be at least 1, since n - 1 would wrap around at 0.
  auto pick = [&](uint64_t n) { return std::uniform_int_distribution<uint64_t>(0, n - 1)(random); };
  std::uniform_real_distribution<float> lane(-4.0f, 4.0f);
  for (int i = 0; i < 40; ++i) put("k" + std::to_string(i), emb_doc({lane(random), 1, 2}));
  commit();
  IndexId id = build("graph", 3);
  for (int step = 0; step < 200; ++step) {
    // Out of 100: 50 put a vector, 10 put none, 15 delete, 12 commit, 7 roll back and 6 reopen.
    const uint64_t roll = pick(100);
    // The keys run to k79 while the first rows stop at k39, so puts both insert and update, and a
    // delete may name a row that does not exist, which must succeed as well.
    const std::string key = "k" + std::to_string(pick(80));
    std::string what;
    if (roll < 50) {
      put(key, emb_doc({lane(random), lane(random), lane(random)}));
      what = "put " + key;
    } else if (roll < 60) {
      put(key, pick(2) ? R"({"emb":null})" : R"({"nick":"none"})");
      what = "put without a vector " + key;
    } else if (roll < 75) {
      auto done = delete_row(db(), docs_, kernel::bytes_of(key));
      ASSERT_TRUE(done) << done.error().display();
      what = "delete " + key;
    } else if (roll < 87) {
      commit();
      what = "commit";
    } else if (roll < 94) {
      // Rows and graph have to go back together. The expected nodes are read from the rows
      // afterwards, so the test has no state of its own to undo.
      rollback();
      what = "rollback";
    } else {
      reopen();
      what = "reopen";
    }
    ASSERT_TRUE(graph_matches(id)) << "step " << step << ": " << what;
    // Catches the failures that graph_matches records without returning them, so the run stops at
    // the step that caused them.
    if (HasFailure()) FAIL() << "step " << step << ": " << what;
    if (step % 25 == 0) {
      std::vector<float> query{lane(random), lane(random), lane(random)};
      // At most 80 rows can exist, so an ef of 160 exceeds the graph's size and the exact answer
      // can be demanded. This runs at steps 0, 25 and so on to 175.
      auto found = search(id, query, 4, 160);
      ASSERT_TRUE(found) << found.error().display();
      expect_same(found->candidates, brute_force(query, 4));
    }
  }
}

}  // namespace vamana_index_test
}  // namespace zorvial::engine
