// The collection drop: its start and its refusals, the phases one step at a time, the resumption
// after a reopen or a crash, the end state, and the CASCADE of rows with many incident edges.
#include <gtest/gtest.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "core/engine/src/catalog/collections/index_registry.h"
#include "core/engine/src/catalog/collections/names.h"
#include "core/engine/src/catalog/collections/open.h"
#include "core/engine/src/catalog/graph/edge_codec.h"
#include "core/engine/src/index/graph/edge_records.h"
#include "core/engine/src/index/graph/graph_dictionary.h"
#include "core/engine/src/keys/ord_u64.h"
#include "core/engine/src/writes/drop_collection_steps.h"
#include "core/engine/src/writes/row_put.h"
#include "core/engine/tests/support/index_fixture.h"
#include "core/engine/tests/support/row_write_fixture.h"
#include "core/kernel/src/testing/killed_child.h"

namespace zorvial::engine {
namespace drop_collection_test {

using testing::json;
using testing::key_bytes;
using testing::shown;

// "Kind: message", the kind as the error displays it.
std::string outcome(const Error& e) {
  std::string shown = e.display();
  std::string kind = shown.substr(0, shown.find('('));
  return e.message().empty() ? kind : kind + ": " + e.message();
}

// The keys of the main tree that start with `prefix`, in the transaction's view.
std::vector<Key> keys_with_prefix(Database& db, const Key& prefix) {
  std::vector<Key> keys;
  auto cursor = tx_cursor_seek(db, kernel::Bytes(prefix.data(), prefix.size()));
  EXPECT_TRUE(cursor);
  if (!cursor) return keys;
  while (true) {
    auto entry = cursor->next();
    EXPECT_TRUE(entry);
    if (!entry || !*entry || !key_has_prefix((*entry)->key, prefix)) break;
    keys.push_back((*entry)->key);
  }
  return keys;
}

struct Step {
  uint64_t removed;
  uint64_t total;
  uint8_t phase;
  bool done;
};

class DropCollection : public testing::RowWriteTest {
 protected:
  void put_rows(CollectionId c, size_t n, const std::string& prefix = "k") {
    for (size_t i = 0; i < n; ++i) {
      auto put = put_entry(db(), c, prefix + std::to_string(i), json("{}"));
      ASSERT_TRUE(put) << shown(put.error());
    }
    commit();
  }
  void begin(CollectionId c, DropMode mode = DropMode::Cascade) {
    auto begun = begin_drop_collection(db(), c, mode);
    ASSERT_TRUE(begun) << shown(begun.error());
  }
  // Runs committed steps and compares each result with `expected`.
  void expect_steps(CollectionId c, const std::vector<Step>& expected) {
    for (size_t i = 0; i < expected.size(); ++i) {
      auto step = drop_collection_step(db(), c);
      ASSERT_TRUE(step) << "step " << i << ": " << shown(step.error());
      DropStepResult want{expected[i].removed, expected[i].total,
                          static_cast<DropPhase>(expected[i].phase), expected[i].done};
      EXPECT_EQ(*step, want) << "step " << i << ": removed " << step->removed << ", total "
                             << step->total << ", phase " << int(step->phase);
      commit();
    }
  }
  std::string refusal(CollectionId c) {
    auto entry = catalog_entry(db(), c);
    return entry ? "readable" : outcome(entry.error());
  }
  // The collection is gone: its name does not resolve, the header has no drop in flight (in the
  // handle and in the stored header), no drop is recorded, and no key of it is left.
  void expect_gone(std::string_view name, CollectionId c) {
    auto resolved = resolve_collection(db(), "public", name);
    ASSERT_TRUE(resolved) << shown(resolved.error());
    EXPECT_FALSE(*resolved);
    EXPECT_EQ(db().feature_word() & feature::kDropInFlight, 0u);
    auto stored = load_collection_header(db().store());
    ASSERT_TRUE(stored) << shown(stored.error());
    EXPECT_EQ(stored->index->feature_word & feature::kDropInFlight, 0u);
    EXPECT_FALSE(db().dropping());
    for (uint8_t tag : {kCatalogDescriptorTag, kEntitySequenceTag})
      for (uint8_t copy = 0; copy < 3; ++copy)
        EXPECT_FALSE(raw(collection_replica_key(tag, c, copy))) << int(tag) << "/" << int(copy);
    for (uint8_t tag : {kRowKeyTag, kExternalKeyTag, kVectorSidecarTag, kLiveRowCountTag})
      EXPECT_TRUE(keys_with_prefix(db(), collection_key_prefix(tag, c)).empty());
  }
};

TEST_F(DropCollection, EmptyCollectionTakesFiveStepsAndIsGone) {
  CollectionId c = create("empty", {});
  CollectionId kept = create("kept", {});
  put_rows(kept, 3);
  begin(c);
  EXPECT_EQ(db().dropping(), c);
  EXPECT_NE(db().feature_word() & feature::kDropInFlight, 0u);
  expect_steps(
      c,
      {{0, 0, 1, false}, {0, 0, 2, false}, {0, 0, 3, false}, {0, 0, 4, false}, {10, 10, 4, true}});
  expect_gone("empty", c);
  reopen();
  expect_gone("empty", c);
  EXPECT_EQ(count(kept), 3u);

  CollectionId again = create("again", {});
  begin(again, DropMode::Restrict);
  auto total = drop_collection_and_flush(db(), again);
  ASSERT_TRUE(total) << shown(total.error());
  EXPECT_EQ(*total, 10u);
  expect_gone("again", again);
}

TEST_F(DropCollection, RefusalsAndTheDroppingText) {
  CollectionId c = create("c", {});
  CollectionId other = create("other", {});
  put_rows(c, 3);

  // A step before the start poisons the handle and changes nothing.
  auto early = drop_collection_step(db(), c);
  ASSERT_FALSE(early);
  EXPECT_EQ(outcome(early.error()), "InvalidInput: call begin_drop_collection first");
  EXPECT_TRUE(db().poisoned());
  rollback();
  EXPECT_EQ(refusal(c), "readable");

  // Uncommitted writes refuse the start.
  ASSERT_TRUE(put_entry(db(), other, "x", json("{}")));
  auto pending = begin_drop_collection(db(), c, DropMode::Cascade);
  ASSERT_FALSE(pending);
  EXPECT_EQ(outcome(pending.error()),
            "InvalidInput: commit pending writes before dropping a collection");
  EXPECT_FALSE(db().poisoned());
  commit();

  begin(c);
  auto second = begin_drop_collection(db(), other, DropMode::Cascade);
  ASSERT_FALSE(second);
  EXPECT_EQ(outcome(second.error()),
            "InvalidInput: collection `c` is already DROPPING; DROP TABLE c CASCADE finishes its "
            "drop before another starts");
  const std::string tail =
      " entries removed): it holds no readable state and accepts no writes; DROP TABLE c CASCADE "
      "finishes the drop";
  EXPECT_EQ(refusal(c), "InvalidInput: collection `c` is DROPPING (phase indexes, 0" + tail);
  expect_steps(c, {{0, 0, 1, false}});
  EXPECT_EQ(refusal(c),
            "InvalidInput: collection `c` is DROPPING (phase vector sidecars, 0" + tail);
  expect_steps(c, {{0, 0, 2, false}, {3, 3, 3, false}});
  EXPECT_EQ(refusal(c),
            "InvalidInput: collection `c` is DROPPING (phase external-key mappings, 3" + tail);
  expect_steps(c, {{3, 6, 4, false}});
  EXPECT_EQ(refusal(c), "InvalidInput: collection `c` is DROPPING (phase descriptor, 6" + tail);
  // Writes and name lookups refuse it too.
  auto write = put_entry(db(), c, "y", json("{}"));
  ASSERT_FALSE(write);
  EXPECT_EQ(outcome(write.error()), refusal(c));
  rollback();
  expect_steps(c, {{10, 16, 4, true}});
  expect_gone("c", c);
}

// An edge table's reference keeps the collection it names; the edge table itself may go.
TEST_F(DropCollection, AnEdgeTableReferenceRefusesTheDrop) {
  CollectionId people = create("people", {});
  CollectionId knows = create("knows", {});
  ASSERT_TRUE(admit_feature(db(), feature::kEdgeTables));
  CatalogDescriptor descriptor = *catalog_entry(db(), knows);
  descriptor.binding = EdgeTableBinding{{{"src", people}, {"dst", people}}, {}, std::nullopt};
  ASSERT_TRUE(write_catalog_descriptor(db(), descriptor));
  commit();
  auto refused = begin_drop_collection(db(), people, DropMode::Cascade);
  ASSERT_FALSE(refused);
  EXPECT_EQ(outcome(refused.error()),
            "InvalidInput: `people` cannot be dropped while edge table `knows` references it");
  EXPECT_FALSE(db().poisoned());
  EXPECT_FALSE(db().dropping());
  begin(knows);
  ASSERT_TRUE(drop_collection_and_flush(db(), knows));
  expect_gone("knows", knows);
  begin(people);
  ASSERT_TRUE(drop_collection_and_flush(db(), people));
  expect_gone("people", people);
}

// 256 rows fill one batch: the rows phase and the mappings phase each take a full step and an
// empty one.
TEST_F(DropCollection, ExactlyOneFullBatchTakesTwoSteps) {
  CollectionId c = create("full", {});
  put_rows(c, 256);
  begin(c);
  expect_steps(c, {{0, 0, 1, false},
                   {0, 0, 2, false},
                   {256, 256, 2, false},
                   {0, 256, 3, false},
                   {256, 512, 3, false},
                   {0, 512, 4, false},
                   {10, 522, 4, true}});
  expect_gone("full", c);
}

// A reopen after committed steps and an uncommitted one resumes in the committed phase; the
// two indexes go first, the lower id first, one counted entry each.
TEST_F(DropCollection, ReopenResumesInTheCommittedPhase) {
  CollectionId c = create("docs", {LayoutField{"n", Kind{Kind::Int}}});
  auto first = create_index(db(), testing::scalar_request(c, "by_n", "n", Kind{Kind::Int}));
  auto second = create_index(db(), testing::scalar_request(c, "by_n2", "n", Kind{Kind::Int}));
  ASSERT_TRUE(first && second);
  commit();
  for (int i = 0; i < 300; ++i)
    ASSERT_TRUE(
        put_entry(db(), c, "k" + std::to_string(i), json("{\"n\":" + std::to_string(i) + "}")));
  commit();
  begin(c);
  size_t steps = 0;
  DropStepResult last;
  while (true) {
    auto step = drop_collection_step(db(), c);
    ASSERT_TRUE(step) << shown(step.error());
    commit();
    ++steps;
    last = *step;
    if (step->phase != DropPhase::Indexes) break;
  }
  EXPECT_EQ(last.total, 2u);  // one per index
  auto indexes = collection_indexes(db(), c);
  ASSERT_TRUE(indexes);
  EXPECT_TRUE(indexes->empty());
  expect_steps(c, {{0, 2, 2, false}});
  // An uncommitted rows step is lost with the process.
  auto lost = drop_collection_step(db(), c);
  ASSERT_TRUE(lost);
  EXPECT_EQ(lost->removed, 256u);
  reopen();
  EXPECT_EQ(db().dropping(), c);
  EXPECT_EQ(refusal(c),
            "InvalidInput: collection `docs` is DROPPING (phase rows, 2 entries removed): it "
            "holds no readable state and accepts no writes; DROP TABLE docs CASCADE finishes the "
            "drop");
  expect_steps(c, {{256, 258, 2, false}, {44, 302, 3, false}});
  // A rolled-back step leaves the committed phase too.
  ASSERT_TRUE(drop_collection_step(db(), c));
  rollback();
  EXPECT_EQ(db().dropping(), c);
  auto total = drop_collection_and_flush(db(), c);
  ASSERT_TRUE(total) << shown(total.error());
  EXPECT_EQ(*total, 302u + 256 + 44 + 10);
  expect_gone("docs", c);
  reopen();
  expect_gone("docs", c);
  EXPECT_FALSE(db().dropping());
}

// The final step proves every keyspace empty: a row key that reappeared fails it, and the
// collection stays in its last phase.
TEST_F(DropCollection, FinalStepRefusesALeftoverKey) {
  CollectionId c = create("left", {});
  begin(c);
  expect_steps(c, {{0, 0, 1, false}, {0, 0, 2, false}, {0, 0, 3, false}, {0, 0, 4, false}});
  PageWalStore* store = *require_writer(db());
  ASSERT_TRUE(writer_put(*store, entity_key(EntityId{c, 7}), {}));
  commit();
  auto step = drop_collection_step(db(), c);
  ASSERT_FALSE(step);
  EXPECT_EQ(outcome(step.error()),
            "Corrupt: drop of `left` reached its last step with its rows keyspace not empty");
  EXPECT_TRUE(db().poisoned());
  rollback();
  EXPECT_EQ(refusal(c),
            "InvalidInput: collection `left` is DROPPING (phase descriptor, 0 entries removed): it "
            "holds no readable state and accepts no writes; DROP TABLE left CASCADE finishes the "
            "drop");
}

TEST(EndpointKeys, PrefixesAndDecoding) {
  EntityId e{CollectionId{5}, 9};
  Key key = endpoint_key(GraphContextId{2}, EdgeTypeId{3}, kDestinationEnd, e);
  Key run = endpoint_run_prefix(GraphContextId{2}, EdgeTypeId{3}, kDestinationEnd);
  Key own =
      endpoint_collection_prefix(GraphContextId{2}, EdgeTypeId{3}, kDestinationEnd, e.collection);
  EXPECT_TRUE(key_has_prefix(key, run));
  EXPECT_TRUE(key_has_prefix(key, own));
  auto decoded = decode_endpoint_key(key);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(*decoded, (EndpointKeyFields{GraphContextId{2}, EdgeTypeId{3}, 1, e.collection, 9}));

  Key bad_direction = run;
  bad_direction.back() = 2;
  Key trailing = key;
  trailing.push_back(0);
  Key zero_type = endpoint_key(GraphContextId{2}, EdgeTypeId{0}, 0, e);
  Key wide = endpoint_run_prefix(GraphContextId{2}, EdgeTypeId{3}, 0);
  push_ord_u64(wide, uint64_t{1} << 32);
  push_ord_u64(wide, 1);
  struct Case {
    Key key;
    const char* error;
  };
  for (const Case& c : std::vector<Case>{
           {{0x7D, 0x81, 0x01}, "Corrupt: endpoint key tag"},
           {bad_direction, "Corrupt: endpoint key direction"},
           {Key(run.begin(), run.end() - 1), "Corrupt: endpoint key direction"},
           {trailing, "Corrupt: endpoint key fields"},
           {zero_type, "Corrupt: endpoint key fields"},
           {wide, "Corrupt: out of range integral type conversion attempted"},
       }) {
    auto result = decode_endpoint_key(c.key);
    ASSERT_FALSE(result) << c.error;
    EXPECT_EQ(outcome(result.error()), c.error);
  }
}

// Rows of "people" linked to rows of "things" with one edge type in the base context.
class DropWithEdges : public DropCollection {
 protected:
  void SetUp() override {
    DropCollection::SetUp();
    people_ = create("people", {});
    things_ = create("things", {});
    ASSERT_TRUE(admit_feature(db(), feature::kGraph));
    ASSERT_TRUE(admit_feature(db(), feature::kEndpointSets));
    ASSERT_TRUE(write_graph_header(db(), GraphHeader{2, 1, 1, 0}));
    ASSERT_TRUE(write_graph_name(db(), GraphName{"knows", 1, kEdgeTypeName}));
    commit();
  }
  EntityId row(CollectionId c, const std::string& key) {
    auto put = put_entry(db(), c, key, json("{}"));
    EXPECT_TRUE(put) << shown(put.error());
    return put ? *put : EntityId{};
  }
  void link(EntityId source, EntityId destination, uint64_t context = 0) {
    EdgeKey edge{source, GraphContextId{context}, EdgeTypeId{1}, destination};
    auto properties = *encode_edge_properties(JsonValue::object({}));
    ASSERT_TRUE(write_edge_records(db(), edge, properties));
    ASSERT_TRUE(write_endpoint_keys(db(), edge));
  }
  EntityId entity_of_thing(std::string_view key) {
    auto row = external_key_entity(db(), things_, key_bytes(key));
    EXPECT_TRUE(row && *row) << key;
    return row && *row ? (*row)->entity : EntityId{};
  }
  size_t graph_keys() {
    return keys_with_prefix(db(), {kPrimaryEdgeTag}).size() +
           keys_with_prefix(db(), {kReverseEdgeTag}).size() +
           keys_with_prefix(db(), {kEndpointSetTag}).size();
  }
  CollectionId people_, things_;
};

// x has 150 edges out to things and 150 in from things: 300, more than one cascade holds. The
// drop cascades them 256 at a time and finishes; RESTRICT refuses the collection beforehand.
TEST_F(DropWithEdges, RowWith300EdgesDoesNotBlockCascade) {
  EntityId x = row(people_, "x");
  EntityId y = row(people_, "y");
  for (int i = 0; i < 150; ++i) {
    EntityId t = row(things_, "t" + std::to_string(i));
    link(x, t);
    link(t, x);
  }
  link(y, y);
  EntityId t0 = entity_of_thing("t0"), t1 = entity_of_thing("t1");
  link(t0, t1);
  commit();

  auto restrict = begin_drop_collection(db(), people_, DropMode::Restrict);
  ASSERT_FALSE(restrict);
  EXPECT_EQ(outcome(restrict.error()),
            "InvalidInput: RESTRICT: `people` cannot be dropped while graph edges reference its "
            "rows; 1 context(s) hold such edges: `(base graph)`. Drop the edges, or ask for "
            "CASCADE.");
  EXPECT_FALSE(db().poisoned());
  EXPECT_FALSE(db().dropping());

  begin(people_);
  // The rows step stops at x with 256 of its edges gone, keeps it, and removes the rest next.
  expect_steps(people_, {{0, 0, 1, false}, {0, 0, 2, false}, {0, 0, 2, false}, {2, 2, 3, false}});
  // What is left is the edge between two things: its two records and two endpoint keys.
  EXPECT_EQ(graph_keys(), 4u);
  expect_steps(people_, {{2, 4, 4, false}});

  // The final step proves that no endpoint key of the collection is left in any run.
  Key stray = endpoint_key(GraphContextId{0}, EdgeTypeId{1}, kDestinationEnd, x);
  PageWalStore* store = *require_writer(db());
  ASSERT_TRUE(writer_put(*store, stray, {}));
  commit();
  auto refused = drop_collection_step(db(), people_);
  ASSERT_FALSE(refused);
  EXPECT_EQ(outcome(refused.error()),
            "Corrupt: drop of `people` reached its last step with its graph endpoint-set keyspace "
            "not empty");
  rollback();
  store = *require_writer(db());
  ASSERT_TRUE(writer_delete(*store, stray));
  commit();

  auto total = drop_collection_and_flush(db(), people_);
  ASSERT_TRUE(total) << shown(total.error());
  EXPECT_EQ(*total, 2u + 2 + 10);
  EXPECT_EQ(graph_keys(), 4u);
  expect_gone("people", people_);
  EXPECT_EQ(count(things_), 150u);
}

// The endpoint keys are exactly the ends of the stored edges: one key per (context, edge type,
// direction, entity) that has at least one edge at that end.
void expect_endpoints_match_edges(Database& db) {
  std::set<Key> expected;
  for (const Key& key : keys_with_prefix(db, {kPrimaryEdgeTag})) {
    auto decoded = decode_edge_key(kernel::Bytes(key.data(), key.size()), kPrimaryEdgeTag);
    ASSERT_TRUE(decoded) << shown(decoded.error());
    const EdgeKey& e = decoded->edge;
    expected.insert(endpoint_key(e.context, e.edge_type, kSourceEnd, e.source));
    expected.insert(endpoint_key(e.context, e.edge_type, kDestinationEnd, e.destination));
  }
  std::vector<Key> stored = keys_with_prefix(db, {kEndpointSetTag});
  EXPECT_EQ(std::set<Key>(stored.begin(), stored.end()), expected);
}

// Dropping people removes every edge with an end among its rows, and with them the endpoint
// keys of the things whose last edge at that end went; the things' other ends keep theirs.
TEST_F(DropWithEdges, EndpointSetsFollowTheEdgesThroughADrop) {
  EntityId p1 = row(people_, "p1"), p2 = row(people_, "p2");
  EntityId t1 = row(things_, "t1"), t2 = row(things_, "t2"), t3 = row(things_, "t3");
  link(p1, t1);
  link(t2, p2);
  link(t1, t3);
  link(t3, p1);
  link(p1, p2);
  link(p2, p2);
  commit();
  expect_endpoints_match_edges(db());
  begin(people_);
  auto total = drop_collection_and_flush(db(), people_);
  ASSERT_TRUE(total) << shown(total.error());
  expect_gone("people", people_);
  EXPECT_EQ(keys_with_prefix(db(), {kPrimaryEdgeTag}).size(), 1u);
  expect_endpoints_match_edges(db());
  std::vector<Key> stored = keys_with_prefix(db(), {kEndpointSetTag});
  EXPECT_EQ(stored, (std::vector<Key>{
                        endpoint_key(GraphContextId{0}, EdgeTypeId{1}, kSourceEnd, t1),
                        endpoint_key(GraphContextId{0}, EdgeTypeId{1}, kDestinationEnd, t3)}));
  reopen();
  expect_endpoints_match_edges(db());
}

// Contexts are listed by id with their names; the base context by its display name.
TEST_F(DropWithEdges, RestrictNamesEachContextOnce) {
  ASSERT_TRUE(write_graph_header(db(), GraphHeader{2, 4, 1, 3}));
  ASSERT_TRUE(write_graph_name(db(), GraphName{"work", 1, kGraphContextName}));
  ASSERT_TRUE(write_graph_name(db(), GraphName{"home", 2, kGraphContextName}));
  ASSERT_TRUE(write_graph_name(db(), GraphName{"club", 3, kGraphContextName}));
  EntityId p = row(people_, "p"), q = row(people_, "q"), t = row(things_, "t");
  link(p, t, 3);
  link(t, q, 1);
  link(q, t, 3);
  link(t, t, 2);
  commit();
  auto refused = begin_drop_collection(db(), people_, DropMode::Restrict);
  ASSERT_FALSE(refused);
  EXPECT_EQ(outcome(refused.error()),
            "InvalidInput: RESTRICT: `people` cannot be dropped while graph edges reference its "
            "rows; 2 context(s) hold such edges: `work`, `club`. Drop the edges, or ask for "
            "CASCADE.");
  link(t, p, 0);
  commit();
  refused = begin_drop_collection(db(), people_, DropMode::Restrict);
  ASSERT_FALSE(refused);
  EXPECT_EQ(outcome(refused.error()),
            "InvalidInput: RESTRICT: `people` cannot be dropped while graph edges reference its "
            "rows; 3 context(s) hold such edges: `(base graph)`, `work`, `club`. Drop the edges, "
            "or ask for CASCADE.");
  EXPECT_FALSE(db().poisoned());
  EXPECT_FALSE(db().dropping());
}

// 1024 rows with one outgoing edge each use up the probe's seeks: the suffix says so although
// no record follows the last pair.
TEST_F(DropWithEdges, RestrictProbeReportsItsBound) {
  EntityId t = row(things_, "t");
  for (int i = 0; i < 1024; ++i) link(row(people_, "p" + std::to_string(i)), t);
  commit();
  auto refused = begin_drop_collection(db(), people_, DropMode::Restrict);
  ASSERT_FALSE(refused);
  EXPECT_EQ(outcome(refused.error()),
            "InvalidInput: RESTRICT: `people` cannot be dropped while graph edges reference its "
            "rows; 1 context(s) hold such edges: `(base graph)` (the probe stopped after 1024 "
            "seeks per direction; there may be more). Drop the edges, or ask for CASCADE.");
  auto probe = probe_edge_contexts(db(), things_);
  ASSERT_TRUE(probe) << shown(probe.error());
  EXPECT_EQ(*probe, (EdgeContextProbe{{GraphContextId{0}}, false}));
}

// An edge of an edge type the dictionary never issued stops a RESTRICT drop as damage; CASCADE
// does not probe.
TEST_F(DropWithEdges, RestrictProbeRefusesUnknownEdgeTypes) {
  EntityId p = row(people_, "p"), t = row(things_, "t");
  EdgeKey stray{p, GraphContextId{0}, EdgeTypeId{2}, t};
  PageWalStore* store = *require_writer(db());
  ASSERT_TRUE(writer_put(*store, edge_record_key(kPrimaryEdgeTag, stray, 0), {}));
  commit();
  auto refused = begin_drop_collection(db(), people_, DropMode::Restrict);
  ASSERT_FALSE(refused);
  EXPECT_EQ(outcome(refused.error()), "Corrupt: stored edge has unknown type/context identity");
  EXPECT_FALSE(db().dropping());
  begin(people_, DropMode::Cascade);
  EXPECT_EQ(db().dropping(), people_);
}

// An edge table a property graph declared cannot be dropped, in either mode; an undeclared
// one can.
TEST_F(DropWithEdges, PropertyGraphEdgeTablesStay) {
  CollectionId knows = create("knows", {});
  ASSERT_TRUE(admit_feature(db(), feature::kEdgeTables));
  CatalogDescriptor descriptor = *catalog_entry(db(), knows);
  descriptor.binding = EdgeTableBinding{
      {}, {}, EdgeTableBinding::Declaration{"src", "dst", EdgeTypeId{1}, "social"}};
  ASSERT_TRUE(write_catalog_descriptor(db(), descriptor));
  commit();
  for (DropMode mode : {DropMode::Restrict, DropMode::Cascade}) {
    auto refused = begin_drop_collection(db(), knows, mode);
    ASSERT_FALSE(refused);
    EXPECT_EQ(outcome(refused.error()),
              "InvalidInput: `knows` is an edge table a property graph declared: dropping one is "
              "not supported yet; its edges stay under its label");
  }
  EXPECT_FALSE(db().dropping());
  // With the edge-table feature on, a second drop still names the one in flight.
  begin(people_);
  for (CollectionId c : {people_, things_}) {
    auto second = begin_drop_collection(db(), c, DropMode::Cascade);
    ASSERT_FALSE(second);
    EXPECT_EQ(outcome(second.error()),
              "InvalidInput: collection `people` is already DROPPING; DROP TABLE people CASCADE "
              "finishes its drop before another starts");
  }
}

// The crash test: a child process drops a collection of 2000 rows and an index with a commit
// after every step, reporting each commit through a pipe, and is killed after its tenth step,
// in the middle of the drop; the reopened database is DROPPING in a committed phase at least as
// far as the reported one, and the steps finish it.
TEST_F(DropCollection, KilledDuringDropReopensAndFinishes) {
  CollectionId c = create("big", {LayoutField{"n", Kind{Kind::Int}}});
  ASSERT_TRUE(create_index(db(), testing::scalar_request(c, "by_n", "n", Kind{Kind::Int})));
  commit();
  for (int i = 0; i < 2000; ++i)
    ASSERT_TRUE(
        put_entry(db(), c, "k" + std::to_string(i), json("{\"n\":" + std::to_string(i) + "}")));
  commit();
  CollectionId kept = create("kept", {});
  put_rows(kept, 5);
  const std::string path = dir_.sub("db");
  db_.reset();

  kernel::testing::KilledChild child([&](int report_fd) {
    auto opened = open_database(path, testing::config_with(SyncMode::Normal));
    if (!opened) _exit(3);
    if (!begin_drop_collection(*opened, c, DropMode::Cascade)) _exit(4);
    while (true) {
      auto step = drop_collection_step(*opened, c);
      if (!step) _exit(6);
      if (!flush_allocators(*opened)) _exit(7);
      auto phase = static_cast<uint8_t>(step->phase);
      if (write(report_fd, &phase, 1) != 1) _exit(8);
      if (step->done) pause();
    }
  });
  uint8_t phase = 0;
  for (int steps = 0; steps < 10; ++steps) {
    auto reported = child.next<uint8_t>();
    ASSERT_TRUE(reported) << "the child stopped after " << steps << " steps";
    phase = *reported;
  }
  ASSERT_EQ(child.kill_and_reap(), "") << "the child ended by itself";

  reopen();
  ASSERT_EQ(db().dropping(), c);
  auto descriptor = load_catalog_descriptor(db(), c);
  ASSERT_TRUE(descriptor && descriptor->drop);
  EXPECT_GE(static_cast<uint8_t>(descriptor->drop->phase), phase);
  EXPECT_LT(descriptor->drop->phase, DropPhase::Descriptor);
  auto total = drop_collection_and_flush(db(), c);
  ASSERT_TRUE(total) << shown(total.error());
  EXPECT_EQ(*total, 1u + 2000 + 2000 + 10);
  expect_gone("big", c);
  EXPECT_EQ(count(kept), 5u);
  reopen();
  expect_gone("big", c);
}

}  // namespace drop_collection_test
}  // namespace zorvial::engine
