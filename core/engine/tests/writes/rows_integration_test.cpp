// Rows, indexes, edges, the commit and the rollback together, through the public entry points
// on a real store: unique indexes across put, insert and patch; live row counts and their
// record's revision across commits and reopen; the restore of an abandoned transaction; the
// graph cascade of a row delete at its 256-edge bound; the stepped drop of a populated index;
// and a writer killed with SIGKILL in the middle of its row writes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/engine/src/catalog/collections/index_drop.h"
#include "core/engine/src/catalog/collections/index_record.h"
#include "core/engine/src/catalog/collections/index_registry.h"
#include "core/engine/src/catalog/collections/names.h"
#include "core/engine/src/catalog/collections/open.h"
#include "core/engine/src/catalog/collections/row_read.h"
#include "core/engine/src/catalog/format/catalog_keys.h"
#include "core/engine/src/catalog/graph/edge_codec.h"
#include "core/engine/src/index/graph/edge_records.h"
#include "core/engine/src/index/graph/graph_dictionary.h"
#include "core/engine/src/index/scalar/scalar_postings.h"
#include "core/engine/src/writes/index_maintenance.h"
#include "core/engine/src/writes/row_delete.h"
#include "core/engine/src/writes/row_put.h"
#include "core/engine/tests/support/index_fixture.h"
#include "core/engine/tests/support/row_write_fixture.h"
#include "core/kernel/src/base/str.h"
#include "core/kernel/src/btree/check.h"
#include "core/kernel/src/testing/killed_child.h"

namespace zorvial::engine {
namespace rows_integration_test {

using kernel::str_cat;
using testing::json;
using testing::key_bytes;
using testing::scalar_request;
using testing::shown;

// "23505 message" for a constraint violation, the compact form of any other error.
std::string outcome(const Error& e) {
  return e.kind() == Error::Kind::Constraint ? std::string(e.sqlstate()) + " " + e.message()
                                             : shown(e);
}
template <typename T>
std::string outcome(const Result<T>& r) {
  return r ? "ok" : outcome(r.error());
}

bool starts_with(const Key& key, const Key& prefix) {
  return key.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), key.begin());
}

// Every key of `tree` under `prefix`, in the transaction's view.
std::vector<Key> keys_under(Database& db, const TreeSelector& tree, const Key& prefix) {
  std::vector<Key> keys;
  auto cursor = tx_cursor_seek(db, tree, kernel::Bytes(prefix.data(), prefix.size()));
  EXPECT_TRUE(cursor) << shown(cursor.error());
  while (cursor) {
    auto entry = cursor->next();
    EXPECT_TRUE(entry);
    if (!entry || !*entry || !starts_with((*entry)->key, prefix)) break;
    keys.push_back((*entry)->key);
  }
  return keys;
}
std::vector<Key> keys_under(Database& db, const Key& prefix) {
  return keys_under(db, MainTree{}, prefix);
}

std::vector<DecodedRow> scan_rows(Database& db, CollectionId collection) {
  std::vector<DecodedRow> rows;
  auto scan = open_row_scan(db, collection, std::nullopt);
  EXPECT_TRUE(scan) << shown(scan.error());
  while (scan) {
    auto row = scan->next();
    EXPECT_TRUE(row) << shown(row.error());
    if (!row || !*row) break;
    rows.push_back(std::move(**row));
  }
  return rows;
}

// The index's postings as it holds them, and as the rows' values say it must hold them.
std::set<Key> held_postings(Database& db, const IndexDescriptor& index) {
  TreeSelector tree = index.tree ? TreeSelector(*index.tree) : TreeSelector(MainTree{});
  std::vector<Key> keys = keys_under(db, tree, index_tag_key(kScalarPostingTag, index.id));
  return std::set<Key>(keys.begin(), keys.end());
}
std::set<Key> expected_postings(const IndexDescriptor& index, const std::vector<DecodedRow>& rows) {
  std::set<Key> keys;
  for (const DecodedRow& row : rows) {
    auto value = scalar_index_value(index.field, index.kind, index.expression, row.document);
    EXPECT_TRUE(value) << shown(value.error());
    if (value) keys.insert(posting_key(index.id, *value, row.entity.sequence));
  }
  return keys;
}

// Empty when the two sets of keys agree, else their sizes and the first key only one holds.
std::string key_set_mismatch(const std::set<Key>& held, const std::set<Key>& expected) {
  if (held == expected) return "";
  std::vector<Key> differing;
  std::set_symmetric_difference(held.begin(), held.end(), expected.begin(), expected.end(),
                                std::back_inserter(differing));
  return str_cat("held ", held.size(), ", expected ", expected.size(), ", first difference ",
                 testing::hex(differing.front()),
                 held.contains(differing.front()) ? " (held only)" : " (expected only)");
}

// The live row count record of the collection in the transaction's view.
LiveRowCount count_record(Database& db, CollectionId collection) {
  Key key = collection_key_prefix(kLiveRowCountTag, collection);
  auto found = tx_get(db, kernel::Bytes(key.data(), key.size()));
  EXPECT_TRUE(found && *found && **found);
  if (!found || !*found || !**found) return {};
  auto decoded = decode_live_row_count(***found);
  EXPECT_TRUE(decoded);
  return decoded ? *decoded : LiveRowCount{};
}

class RowsIntegration : public testing::RowWriteTest {
 protected:
  std::string put(CollectionId c, std::string_view key, std::string_view document = "{}") {
    return outcome(put_entry(db(), c, key, json(document)));
  }
  std::string remove(CollectionId c, std::string_view key) {
    auto deleted = delete_row(db(), c, key_bytes(key));
    if (!deleted) return outcome(deleted.error());
    return *deleted ? "deleted" : "absent";
  }
  EntityId entity_of(CollectionId c, std::string_view key) {
    auto row = external_key_entity(db(), c, key_bytes(key));
    EXPECT_TRUE(row && *row) << key;
    return row && *row ? (*row)->entity : EntityId{};
  }
  // The stored document of `key` as JSON text, or "absent".
  std::string stored(CollectionId c, std::string_view key) {
    auto row = external_key_entity(db(), c, key_bytes(key));
    if (!row) return shown(row.error());
    return *row ? to_json_text((*row)->document) : "absent";
  }
  std::vector<std::string> row_keys(CollectionId c) {
    std::vector<std::string> keys;
    for (const DecodedRow& row : scan_rows(db(), c)) keys.push_back(row.external_key);
    return keys;
  }
  IndexDescriptor index(IndexId id) {
    auto d = read_index_descriptor(db(), id);
    EXPECT_TRUE(d) << shown(d.error());
    return d ? *d : IndexDescriptor{};
  }
  IndexId add_index(const IndexRequest& request) {
    auto id = create_index(db(), request);
    EXPECT_TRUE(id) << shown(id.error());
    return id ? *id : IndexId{};
  }
  void expect_postings_match(CollectionId c, IndexId id) {
    IndexDescriptor d = index(id);
    EXPECT_EQ(key_set_mismatch(held_postings(db(), d), expected_postings(d, scan_rows(db(), c))),
              "")
        << d.name;
  }
  // Presence in the store's main tree without the writer check (usable while poisoned).
  bool in_store(const Key& key) {
    auto found = db().store().main_get(kernel::Bytes(key.data(), key.size()));
    EXPECT_TRUE(found);
    return found && found->has_value();
  }
};

// A unique scalar index with its own tree, through every entry point: a duplicate poisons the
// transaction without leaving any part of the refused row, and the restore recovers it.
TEST_F(RowsIntegration, UniqueIndexAcrossPutInsertPatchAndRestore) {
  CollectionId c = create(
      "people", {LayoutField{"email", Kind{Kind::Text}}, LayoutField{"emb", Kind::vector(2)}});
  IndexId by_email = add_index(scalar_request(c, "by_email", "email", Kind{Kind::Text}, true));
  commit();
  ASSERT_EQ(put(c, "ann", R"({"email":"a@x","emb":[1,2]})"), "ok");
  ASSERT_EQ(put(c, "bob", R"({"email":"b@x"})"), "ok");
  // Rows without the member (absent or null) coexist.
  ASSERT_EQ(put(c, "nil1", "{}"), "ok");
  ASSERT_EQ(put(c, "nil2", R"({"email":null})"), "ok");
  commit();
  const std::string duplicate =
      "23505 duplicate key value violates unique constraint `by_email`: Key (email) already "
      "exists";

  struct Case {
    const char* what;
    std::function<Result<EntityId>()> write;
    const char* key;
    uint64_t sequence;   // the row's sequence (a new key takes the next one, 5)
    const char* before;  // the key's stored document before the write
  } cases[] = {
      {"put of a new key",
       [&] { return put_entry(db(), c, "cat", json(R"({"email":"a@x","emb":[3,4]})")); }, "cat", 5,
       "absent"},
      {"insert of a new key",
       [&] { return insert_row(db(), c, "cat", json(R"({"email":"b@x","emb":[3,4]})")); }, "cat", 5,
       "absent"},
      {"put replacing a row",
       [&] { return put_entry(db(), c, "nil1", json(R"({"email":"a@x","emb":[5,6]})")); }, "nil1",
       3, "{}"},
      {"patch of a row", [&] { return patch_row(db(), c, "bob", json(R"({"email":"a@x"})")); },
       "bob", 2, R"({"email":"b@x"})"},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.what);
    EXPECT_EQ(outcome(t.write()), duplicate);
    EXPECT_TRUE(db().poisoned());
    EXPECT_EQ(put(c, "dan", "{}"), "Failed");
    // Index maintenance comes before the row's own records: none of them was written.
    EntityId row{c, t.sequence};
    EXPECT_FALSE(in_store(vector_sidecar_key(row, 2)));
    if (std::string_view(t.before) == "absent") {
      EXPECT_FALSE(in_store(entity_key(row)));
      EXPECT_FALSE(in_store(external_key_mapping_key(c, key_bytes(t.key))));
    }
    rollback();
    EXPECT_FALSE(db().poisoned());
    EXPECT_EQ(stored(c, t.key), t.before);
    EXPECT_EQ(count(c), 4u);
    EXPECT_EQ(row_keys(c), (std::vector<std::string>{"ann", "bob", "nil1", "nil2"}));
    expect_postings_match(c, by_email);
  }

  // The primary key is tested before the unique index: nothing is written, nothing poisoned.
  EXPECT_EQ(outcome(insert_row(db(), c, "ann", json(R"({"email":"b@x"})"))),
            "23505 duplicate key value violates the primary key of `people`: Key (_key)=(ann) "
            "already exists");
  EXPECT_FALSE(db().poisoned());

  // A different value succeeds; a moved value is free for another row.
  EXPECT_EQ(put(c, "cat", R"({"email":"c@x","emb":[3,4]})"), "ok");
  EXPECT_EQ(entity_of(c, "cat"), (EntityId{c, 5}));
  EXPECT_TRUE(has_sidecar(EntityId{c, 5}, 2));
  EXPECT_EQ(outcome(patch_row(db(), c, "ann", json(R"({"email":"z@x"})"))), "ok");
  EXPECT_EQ(outcome(insert_row(db(), c, "eve", json(R"({"email":"a@x"})"))), "ok");
  EXPECT_EQ(outcome(patch_row(db(), c, "nil1", json(R"({"email":null})"))), "ok");
  EXPECT_EQ(stored(c, "ann"), R"({"email":"z@x","emb":[1.0,2.0]})");
  commit();
  reopen();
  EXPECT_EQ(count(c), 6u);
  expect_postings_match(c, by_email);
  EXPECT_EQ(index(by_email).state, IndexState::Building);  // no build ran; still maintained
}

// The live row count equals the scanned rows after every commit and across reopen; its record's
// revision grows by one per committing transaction that changed the collection's count.
TEST_F(RowsIntegration, LiveRowCountsAndTheirRevisions) {
  CollectionId a = create("a", {});
  CollectionId b = create("b", {});
  struct Step {
    const char* what;
    std::function<void()> writes;
    uint64_t a_rows, a_revision, b_rows, b_revision;
  } steps[] = {
      {"created", [] {}, 0, 1, 0, 1},
      {"three rows into a",
       [&] {
         for (const char* k : {"a1", "a2", "a3"}) EXPECT_EQ(put(a, k), "ok");
       },
       3, 2, 0, 1},
      {"two in and one out of a",
       [&] {
         EXPECT_EQ(put(a, "a4"), "ok");
         EXPECT_EQ(put(a, "a5"), "ok");
         EXPECT_EQ(remove(a, "a1"), "deleted");
       },
       4, 3, 0, 1},
      {"only b", [&] { EXPECT_EQ(put(b, "b1"), "ok"); }, 4, 3, 1, 2},
      {"a replaced, b in and out again",
       [&] {
         EXPECT_EQ(put(a, "a2", R"({"again":1})"), "ok");
         EXPECT_EQ(put(b, "b2"), "ok");
         EXPECT_EQ(remove(b, "b2"), "deleted");
         EXPECT_EQ(remove(a, "nobody"), "absent");
       },
       4, 3, 1, 2},
      {"both emptied",
       [&] {
         for (const char* k : {"a2", "a3", "a4", "a5"}) EXPECT_EQ(remove(a, k), "deleted");
         EXPECT_EQ(remove(b, "b1"), "deleted");
       },
       0, 4, 0, 3},
      {"a refilled", [&] { EXPECT_EQ(put(a, "a6"), "ok"); }, 1, 5, 0, 3},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.writes();
    commit();
    for (int round = 0; round < 2; ++round) {
      EXPECT_EQ(count(a), step.a_rows);
      EXPECT_EQ(scan_rows(db(), a).size(), step.a_rows);
      EXPECT_EQ(count(b), step.b_rows);
      EXPECT_EQ(scan_rows(db(), b).size(), step.b_rows);
      EXPECT_EQ(count_record(db(), a), (LiveRowCount{step.a_rows, step.a_revision}));
      EXPECT_EQ(count_record(db(), b), (LiveRowCount{step.b_rows, step.b_revision}));
      reopen();
    }
  }
}

// An abandoned transaction that created a collection and changed rows leaves exactly the
// committed state; the abandoned collection's id is handed out again; a snapshot handle
// refuses every row write.
TEST_F(RowsIntegration, RestoreDropsTheTransactionsCollectionsAndRows) {
  CollectionId kept = create("kept", {LayoutField{"n", Kind{Kind::Int}}});
  ASSERT_EQ(put(kept, "k1", R"({"n":1})"), "ok");
  ASSERT_EQ(put(kept, "k2", R"({"n":2})"), "ok");
  commit();

  // The abandoned transaction: a new collection with rows, then an index on kept and a net
  // change of kept's rows, a delete last (kept's index list is the cached one at the rollback).
  auto temp = db().create_collection("public", "temp", {LayoutField{"t", Kind{Kind::Int}}}, {}, {});
  ASSERT_TRUE(temp) << shown(temp.error());
  for (const char* k : {"t1", "t2"}) EXPECT_EQ(put(*temp, k, R"({"t":1})"), "ok");
  add_index(scalar_request(kept, "by_n", "n", Kind{Kind::Int}, true));
  EXPECT_EQ(put(kept, "k3", R"({"n":3})"), "ok");
  EXPECT_EQ(put(kept, "k4"), "ok");
  EXPECT_EQ(put(kept, "k1", R"({"n":10})"), "ok");
  EXPECT_EQ(remove(kept, "k2"), "deleted");
  rollback();

  EXPECT_EQ(*resolve_collection(db(), "public", "temp"), std::nullopt);
  EXPECT_EQ(row_keys(kept), (std::vector<std::string>{"k1", "k2"}));
  EXPECT_EQ(stored(kept, "k1"), R"({"n":1})");
  EXPECT_EQ(count(kept), 2u);
  EXPECT_EQ(list_collection_indexes(db(), kept)->size(), 0u);
  // No unique index is left to refuse a shared value; sequences continue from the commit.
  EXPECT_EQ(put(kept, "k3", R"({"n":1})"), "ok");
  EXPECT_EQ(entity_of(kept, "k3"), (EntityId{kept, 3}));
  EXPECT_EQ(count(kept), 3u);
  // The same id and layout id again, now with another field kind.
  auto again =
      db().create_collection("public", "again", {LayoutField{"t", Kind{Kind::Text}}}, {}, {});
  ASSERT_TRUE(again) << shown(again.error());
  EXPECT_EQ(*again, *temp);
  EXPECT_EQ(row_keys(*again), std::vector<std::string>{});
  EXPECT_EQ(put(*again, "t1", R"({"t":"word"})"), "ok");
  EXPECT_EQ(entity_of(*again, "t1"), (EntityId{*again, 1}));
  commit();

  auto reader = open_snapshot_reader(dir_.sub("db"), StoreConfig{}, 1);
  ASSERT_TRUE(reader) << shown(reader.error());
  Database& snapshot = snapshot_database(**reader);
  EXPECT_EQ(scan_rows(snapshot, kept).size(), 3u);
  EXPECT_EQ(outcome(put_entry(snapshot, kept, "k4", json("{}"))), "ReadOnly");
  EXPECT_EQ(outcome(put_entry(snapshot, kept, "k1", json("{}"))), "ReadOnly");
  EXPECT_EQ(outcome(delete_row(snapshot, kept, key_bytes("k1"))), "ReadOnly");
  EXPECT_EQ(outcome(restore_catalog_after_rollback(snapshot)), "ReadOnly");
  EXPECT_EQ(scan_rows(snapshot, kept).size(), 3u);
}

// Rows created by puts and linked by edges as the link paths write them (records, then
// endpoint keys), with the graph and endpoint-set features admitted and one edge type.
class RowEdges : public RowsIntegration {
 protected:
  void SetUp() override {
    RowsIntegration::SetUp();
    people_ = create("people", {});
    things_ = create("things", {});
    ASSERT_TRUE(admit_feature(db(), feature::kGraph));
    ASSERT_TRUE(admit_feature(db(), feature::kEndpointSets));
    ASSERT_TRUE(write_graph_header(db(), GraphHeader{2, 1, 1, 0}));
    ASSERT_TRUE(write_graph_name(db(), GraphName{"knows", 1, kEdgeTypeName}));
    commit();
  }
  EntityId row(CollectionId c, const std::string& key) {
    EXPECT_EQ(put(c, key), "ok");
    return entity_of(c, key);
  }
  // Writes the edge and notes the endpoint keys it must have.
  void link(EntityId source, EntityId destination) {
    expected_endpoints_.insert(source_end(source));
    expected_endpoints_.insert(destination_end(destination));
    EdgeKey edge{source, GraphContextId{0}, EdgeTypeId{1}, destination};
    auto properties = *encode_edge_properties(JsonValue::object({}));
    ASSERT_TRUE(write_edge_records(db(), edge, properties));
    ASSERT_TRUE(write_endpoint_keys(db(), edge));
  }
  static Key source_end(EntityId e) { return endpoint_key({0}, {1}, kSourceEnd, e); }
  static Key destination_end(EntityId e) { return endpoint_key({0}, {1}, kDestinationEnd, e); }
  size_t edge_records() {
    return keys_under(db(), {kPrimaryEdgeTag}).size() + keys_under(db(), {kReverseEdgeTag}).size();
  }
  std::set<Key> endpoint_keys() {
    std::vector<Key> keys = keys_under(db(), {kEndpointSetTag});
    return std::set<Key>(keys.begin(), keys.end());
  }

  CollectionId people_, things_;
  std::set<Key> expected_endpoints_;
};

// x has a self-loop, 127 edges out to things and 128 in from people: 256 incident edges. One
// more edge (from y) makes the delete refuse, changing nothing; deleting y first removes it,
// and then x goes with all its edges and the endpoint keys that only its edges kept.
TEST_F(RowEdges, DeleteCascadesUpTo256IncidentEdges) {
  EntityId x = row(people_, "x");
  EntityId y = row(people_, "y");
  EntityId other = row(people_, "other");
  commit();
  // An edge of an abandoned transaction leaves nothing, not even in the endpoint-key set.
  link(y, x);
  rollback();
  EXPECT_EQ(edge_records(), 0u);
  EXPECT_EQ(endpoint_keys(), std::set<Key>{});
  expected_endpoints_.clear();

  std::vector<EntityId> outs, ins;
  for (int i = 0; i < 127; ++i) outs.push_back(row(things_, str_cat("t", i)));
  for (int i = 0; i < 128; ++i) ins.push_back(row(people_, str_cat("p", i)));
  link(x, x);
  for (EntityId t : outs) link(x, t);
  for (EntityId p : ins) link(p, x);
  link(y, x);
  // Neighbours that keep an endpoint key through an edge that does not touch x.
  link(other, outs[0]);
  link(ins[0], outs[1]);
  commit();

  size_t records = edge_records();
  std::set<Key> endpoints = endpoint_keys();
  ASSERT_EQ(records, 2u * 259);
  ASSERT_EQ(endpoints, expected_endpoints_);
  EXPECT_EQ(remove(people_, "x"),
            "InvalidInput(\"entity has more than 256 incident graph edges\")");
  EXPECT_FALSE(db().poisoned());
  EXPECT_EQ(edge_records(), records);
  EXPECT_EQ(endpoint_keys(), endpoints);
  EXPECT_EQ(entity_of(people_, "x"), x);
  EXPECT_EQ(count(people_), 131u);
  EXPECT_EQ(put(people_, "after"), "ok");
  commit();

  EXPECT_EQ(remove(people_, "y"), "deleted");
  EXPECT_EQ(remove(people_, "x"), "deleted");
  EXPECT_EQ(stored(people_, "x"), "absent");
  EXPECT_FALSE(raw(entity_key(x)));
  EXPECT_EQ(count(people_), 130u);
  EXPECT_EQ(count(things_), 127u);
  commit();
  reopen();  // the graph catalog verifies with the endpoint sets left
  EXPECT_EQ(edge_records(), 4u);
  EXPECT_EQ(endpoint_keys(), (std::set<Key>{source_end(other), destination_end(outs[0]),
                                            source_end(ins[0]), destination_end(outs[1])}));
  EXPECT_EQ(count(people_), 130u);
  EXPECT_EQ(scan_rows(db(), people_).size(), 130u);
}

// A populated index dropped in two steps: the entries stay untouched by puts from the start of
// the drop, and puts after it maintain only the remaining index.
TEST_F(RowsIntegration, DropOfAPopulatedIndexTakesTwoSteps) {
  CollectionId c =
      create("docs", {LayoutField{"n", Kind{Kind::Int}}, LayoutField{"email", Kind{Kind::Text}}});
  IndexId by_n = add_index(scalar_request(c, "by_n", "n", Kind{Kind::Int}));
  IndexId by_email = add_index(scalar_request(c, "by_email", "email", Kind{Kind::Text}, true));
  commit();
  for (int i = 0; i < 257; ++i)
    ASSERT_EQ(put(c, str_cat("r", i), str_cat(R"({"n":)", i, R"(,"email":"e)", i, R"("})")), "ok");
  commit();
  IndexDescriptor dropped = index(by_n);
  const std::set<Key> entries = held_postings(db(), dropped);
  ASSERT_EQ(entries.size(), 257u);
  ASSERT_TRUE(dropped.tree);

  // Each phase commits, as a statement-level drop does.
  ASSERT_TRUE(begin_drop_index(db(), by_n));
  commit();
  EXPECT_EQ(put(c, "r0", R"({"n":-1,"email":"e0"})"), "ok");
  EXPECT_EQ(put(c, "late", R"({"n":1000,"email":"late"})"), "ok");
  EXPECT_EQ(key_set_mismatch(held_postings(db(), index(by_n)), entries), "");
  EXPECT_EQ(outcome(finish_drop_index(db(), by_n)), "ok");
  commit();
  EXPECT_EQ(held_postings(db(), index(by_n)).size(), 1u);
  EXPECT_EQ(put(c, "later", R"({"n":1001,"email":"later"})"), "ok");
  auto last = finish_drop_index(db(), by_n);
  ASSERT_TRUE(last) << shown(last.error());
  EXPECT_TRUE(*last);
  commit();

  EXPECT_EQ(put(c, "r1", R"({"n":5000,"email":"moved"})"), "ok");
  EXPECT_EQ(put(c, "after", R"({"n":5001,"email":"after"})"), "ok");
  // The freed tree is not claimed again.
  for (const auto& slot : db().store().tree_slots()) EXPECT_NE(slot.tree_id, dropped.tree->tree_id);
  commit();
  reopen();
  EXPECT_EQ(shown(read_index_descriptor(db(), by_n).error()), R"(NotFound("index"))");
  auto remaining = collection_indexes(db(), c);
  ASSERT_TRUE(remaining);
  ASSERT_EQ(remaining->size(), 1u);
  EXPECT_EQ(remaining->front().id, by_email);
  EXPECT_EQ(db().header()->index->index_count, 1u);
  expect_postings_match(c, by_email);
  EXPECT_EQ(count(c), 260u);
}

// The crash test: a child process puts rows in transactions of kRowsPerCommit, committing
// each and reporting the number of committed transactions through a pipe, until it is killed.
// Transaction t puts rows 50t..50t+49 and also rewrites row 50(t-1) with a new email and group,
// so every committed transaction leaves a mark that a torn one would break.
constexpr uint64_t kRowsPerCommit = 50;

std::string crash_key(uint64_t n) {
  std::string digits = std::to_string(n);
  return "r" + std::string(6 - std::min<size_t>(6, digits.size()), '0') + digits;
}
JsonValue crash_row(uint64_t n, bool rewritten) {
  return json(str_cat(R"({"email":"e)", n, '@', rewritten ? 'y' : 'x', R"(","grp":)",
                      (n + rewritten) % 13, R"(,"note":")",
                      std::string(20 + n % 150, char('a' + n % 26)), R"("})"));
}

// Opens the database (creating the collection and its two indexes when missing) and puts
// forever from the committed row count on; exits with a code naming the step that failed.
[[noreturn]] void put_forever(const std::string& dir, int progress_fd) {
  auto db = open_database(dir, testing::config_with(SyncMode::Normal, 256 * 1024));
  if (!db) _exit(3);
  auto found = resolve_collection(*db, "public", "rows");
  if (!found) _exit(4);
  CollectionId c;
  if (*found) {
    c = **found;
  } else {
    auto created = db->create_collection(
        "public", "rows",
        {LayoutField{"email", Kind{Kind::Text}}, LayoutField{"grp", Kind{Kind::Int}},
         LayoutField{"note", Kind{Kind::Text}}},
        {}, {});
    if (!created) _exit(5);
    c = *created;
    if (!create_index(*db, scalar_request(c, "by_email", "email", Kind{Kind::Text}, true)) ||
        !create_index(*db, scalar_request(c, "by_grp", "grp", Kind{Kind::Int})))
      _exit(6);
    if (!flush_allocators(*db)) _exit(7);
  }
  auto live = live_row_count(*db, c);
  if (!live || !*live || **live % kRowsPerCommit != 0) _exit(8);
  for (uint64_t t = **live / kRowsPerCommit;; ++t) {
    for (uint64_t n = t * kRowsPerCommit; n < (t + 1) * kRowsPerCommit; ++n)
      if (!put_entry(*db, c, crash_key(n), crash_row(n, false))) _exit(9);
    if (t > 0) {
      uint64_t n = (t - 1) * kRowsPerCommit;
      if (!put_entry(*db, c, crash_key(n), crash_row(n, true))) _exit(10);
    }
    if (!flush_allocators(*db)) _exit(11);
    uint64_t committed = t + 1;
    if (write(progress_fd, &committed, sizeof committed) != sizeof committed) _exit(12);
  }
}

// Runs a child on `dir` until it has committed at least `target` transactions, kills it after
// `delay_us`, and answers the last commit it reported.
uint64_t run_and_kill(const std::string& dir, uint64_t target, int delay_us) {
  kernel::testing::KilledChild child([&](int progress_fd) { put_forever(dir, progress_fd); });
  uint64_t acked = 0;
  while (acked < target) {
    auto committed = child.next<uint64_t>();
    if (!committed) break;
    acked = *committed;
  }
  usleep(delay_us);
  EXPECT_EQ(child.kill_and_reap(), "") << "the child ended by itself";
  // Reports already in the pipe were made before the kill.
  while (auto committed = child.next<uint64_t>()) acked = *committed;
  return acked;
}

// What a reopened database must hold after a kill: whole committed transactions, at least the
// reported ones; counts, mappings and both indexes in step with the rows; sound trees. Sets
// `transactions` to the number of transactions found.
void check_after_kill(const std::string& dir, uint64_t acked, uint64_t& transactions) {
  auto opened = open_database(dir, testing::config_with(SyncMode::Normal));
  ASSERT_TRUE(opened) << shown(opened.error());
  Database& db = *opened;
  auto found = resolve_collection(db, "public", "rows");
  ASSERT_TRUE(found && *found);
  CollectionId c = **found;

  std::vector<DecodedRow> rows = scan_rows(db, c);
  transactions = rows.size() / kRowsPerCommit;
  ASSERT_EQ(rows.size() % kRowsPerCommit, 0u);
  EXPECT_GE(transactions, acked);
  EXPECT_LE(transactions, acked + 1);
  EXPECT_EQ(*live_row_count(db, c), rows.size());
  // Sequences grow with the rows; a writer opened after a kill may skip the ones its
  // predecessor's sequence record reserved, but never hands out one again.
  uint64_t last_sequence = 0;
  for (uint64_t n = 0; n < rows.size(); ++n) {
    const DecodedRow& row = rows[n];
    ASSERT_EQ(row.external_key, crash_key(n));
    EXPECT_EQ(row.entity.collection, c);
    EXPECT_GT(row.entity.sequence, last_sequence) << row.external_key;
    last_sequence = row.entity.sequence;
    bool rewritten = n % kRowsPerCommit == 0 && n + kRowsPerCommit < rows.size();
    EXPECT_EQ(to_json_text(row.document), to_json_text(crash_row(n, rewritten)))
        << row.external_key;
    auto resolved = external_key_entity(db, c, key_bytes(row.external_key));
    ASSERT_TRUE(resolved && *resolved) << row.external_key;
    EXPECT_EQ((*resolved)->entity, row.entity);
  }

  auto indexes = collection_indexes(db, c);
  ASSERT_TRUE(indexes) << shown(indexes.error());
  ASSERT_EQ(indexes->size(), 2u);
  PageWalStore& store = db.store();
  kernel::TreeReport main = kernel::check_tree(store.pool(), store.main_root(), kMainTreeId);
  EXPECT_TRUE(main.ok()) << main.problem;
  for (const IndexDescriptor& index : *indexes) {
    EXPECT_EQ(key_set_mismatch(held_postings(db, index), expected_postings(index, rows)), "")
        << index.name;
    ASSERT_TRUE(index.tree);
    if (index.tree->root_page == 0) continue;
    kernel::TreeReport report =
        kernel::check_tree(store.pool(), index.tree->root_page, index.tree->tree_id);
    EXPECT_TRUE(report.ok()) << index.name << ": " << report.problem;
  }
}

TEST(RowsCrashTest, KilledRowWriterLeavesWholeCommittedTransactions) {
  std::mt19937 rng(20260611);
  for (int round = 0; round < 3; ++round) {
    testing::TempDir tmp;
    uint64_t transactions = 0;
    // Each run continues on the directory the one before left.
    for (int run = 0; run < 2; ++run) {
      SCOPED_TRACE(str_cat("round ", round, " run ", run));
      uint64_t target = transactions + std::uniform_int_distribution<uint64_t>(1, 40)(rng);
      int delay_us = std::uniform_int_distribution<int>(0, 30000)(rng);
      uint64_t acked = run_and_kill(tmp.sub("db"), target, delay_us);
      ASSERT_GE(acked, target);
      check_after_kill(tmp.sub("db"), acked, transactions);
      if (HasFatalFailure()) return;
    }
  }
}

}  // namespace rows_integration_test
}  // namespace zorvial::engine
