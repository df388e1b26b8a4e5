// Semi-joins answered at prepare: the ids of a row table's column and of an edge type's ends,
// their refusals, the rebind reason that keeps such a plan from being served twice, failures of
// the walks (a read fault, a budget too small), and the bound on the set held in memory.
#include "lang/src/sql/plan/where/semi_join.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/engine/src/catalog/collections/catalog.h"
#include "core/engine/src/catalog/collections/open.h"
#include "core/engine/src/index/graph/graph_dictionary.h"
#include "core/engine/src/index/graph/link.h"
#include "core/engine/tests/support/store_fault_util.h"
#include "lang/src/sql/plan/where/bind_predicate.h"
#include "lang/src/sql/plan/where/engine_query_explainer.h"
#include "lang/tests/sql/compile_fixture.h"
#include "lang/tests/sql/engine_filters.h"
#include "lang/tests/sql/parsed_where.h"

namespace zorvial::lang {
namespace semi_join_test {

using engine::EntityId;
using engine::Kind;
using engine::LayoutField;
using Keys = std::set<std::string>;

// Fixture with an outer table `u` of five rows, k1 to k5, and an inner table `v` whose `ref`
// column names some of them. Tests bind a predicate on `u` and translate the resulting ids back to
// keys.
class SemiJoin : public testing::CompileFixture {
 protected:
  void SetUp() override {
    CompileFixture::SetUp();
    u_ = table("u", {LayoutField{"x", Kind{Kind::Int}}});
    v_ = table("v", {LayoutField{"ref", Kind{Kind::Text}}, LayoutField{"num", Kind{Kind::Int}}});
    // The result of put is the row's sequence, which is what an EntityId carries, so this map is
    // the way back from an id to a key.
    for (const char* key : {"k1", "k2", "k3", "k4", "k5"}) keys_[put(u_, key, R"({"x": 1})")] = key;
    // The six inner rows cover the cases a membership set must absorb: `k4` twice, `k2` once, `zz`
    // that names no outer row, an explicit null, and a document without the column.
    for (const char* doc : {R"({"ref": "k4"})", R"({"ref": "k2"})", R"({"ref": "k4"})",
                            R"({"ref": "zz"})", R"({"ref": null})", R"({})"})
      put(v_, "v" + std::to_string(++inner_rows_), doc);
  }

  // The caller owns the context, so it can set budgets before the bind and read notes and rebind
  // reasons after it.
  QlResult<BoundPredicate> bound(CompileContext& c, std::string_view where) {
    return bind_predicate(c, u_, testing::parsed_where(where));
  }
  // Each call binds in a fresh context, so notes and budget use do not carry over from one case to
  // the next.
  std::string shape(std::string_view where) {
    CompileContext c = context();
    auto predicate = bound(c, where);
    return predicate ? kernel::debug_string(*predicate) : predicate.error().display();
  }
  // Returning a set drops order and duplicates, so tests that care about either look at the ids
  // themselves. A sequence the fixture did not create shows up as an empty key and fails the
  // comparison.
  Keys keys_of(const std::vector<EntityId>& ids) {
    Keys keys;
    for (const EntityId& id : ids) keys.insert(keys_[id.sequence]);
    return keys;
  }
  // Searches by value, since the map is keyed by sequence. An unknown key fails the test without
  // stopping it and yields a default id.
  EntityId entity(const std::string& key) {
    for (const auto& [sequence, name] : keys_)
      if (name == key) return EntityId{u_, sequence};
    ADD_FAILURE() << "no row " << key;
    return {};
  }
  void follow(const std::string& from, const std::string& to) {
    // The graph feature has to be admitted before the first link. The bit in the feature word
    // makes later calls skip this step, and the admission is committed apart from the link.
    if ((db().feature_word() & engine::feature::kGraph) == 0) {
      ASSERT_TRUE(engine::admit_graph_feature(db()));
      commit();
    }
    auto linked =
        engine::link(db(), entity(from), "follows", entity(to), engine::JsonValue::object({}));
    ASSERT_TRUE(linked) << linked.error().display();
    commit();
  }

  engine::CollectionId u_, v_;
  std::map<uint64_t, std::string> keys_;
  int inner_rows_ = 0;
};

TEST_F(SemiJoin, ARowTableNamesOuterRowsByKeyEachOnce) {
  CompileContext c = context();
  auto predicate = bound(c, "_key IN (SELECT ref FROM v)");
  ASSERT_TRUE(predicate) << predicate.error().display();
  const auto* set = predicate->get_if<BoundPredicate::KeySet>();
  ASSERT_NE(set, nullptr);
  // Six inner rows leave two ids: the repeated `k4` counts once, and `zz`, the null and the
  // missing value add nothing. `k2` comes first although `k4` was written first, because the ids
  // are in id order.
  EXPECT_EQ(set->ids, (std::vector<EntityId>{entity("k2"), entity("k4")}));
  EXPECT_EQ(c.rebind_reasons,
            std::vector<std::string>{"a semi-join over `v.ref` builds its membership set while "
                                     "the statement compiles (QL_CONTRACT §3)"});
  EXPECT_TRUE(c.bind.folded_at_prepare);
  EXPECT_TRUE(c.explain_notes.empty());

  // The engine answers the set, and its complement, as a membership set.
  std::set<std::string> found;
  for (uint64_t sequence : testing::engine_rows(db(), u_, *predicate))
    found.insert(keys_[sequence]);
  EXPECT_EQ(found, (Keys{"k2", "k4"}));
  // The negation covers the rest of the outer table: five rows less k2 and k4 leaves k1, k3 and
  // k5.
  CompileContext negated = context();
  auto complement = bound(negated, "NOT _key IN (SELECT ref FROM v)");
  ASSERT_TRUE(complement) << complement.error().display();
  found.clear();
  for (uint64_t sequence : testing::engine_rows(db(), u_, *complement))
    found.insert(keys_[sequence]);
  EXPECT_EQ(found, (Keys{"k1", "k3", "k5"}));
}

TEST_F(SemiJoin, RowTableRefusals) {
  // `w` declares only `other`, yet its documents hold a `ref`. The column is therefore judged by
  // the values found: the text of `w1` passes without naming a row, and the array of `w2` is
  // refused.
  const auto w = table("w", {LayoutField{"other", Kind{Kind::Text}}});
  put(w, "w1", R"({"ref": "nobody"})");
  put(w, "w2", R"({"ref": ["k1"]})");
  // No row of `v` holds a `num` yet, so the integer column gives an empty set rather than a
  // refusal.
  const std::pair<const char*, std::string> cases[] = {
      {"_key IN (SELECT num FROM v)", "KeySet(0)"},
      {"_key IN (SELECT ref FROM nope)", "engine: no collection named `nope`"},
      {"_key IN (SELECT ref FROM w)",
       "unsupported: a semi-join over `w` projects `ref`, which holds an array: an outer row is "
       "named by its external key, which is text, so there is no id this column could name"},
  };
  for (const auto& [where, expected] : cases) EXPECT_EQ(shape(where), expected) << where;

  // One stored number is enough to turn the empty set of the first case into a refusal.
  put(v_, "v9", R"({"num": 7})");
  EXPECT_EQ(shape("_key IN (SELECT num FROM v)"),
            "unsupported: a semi-join over `v` projects `num`, which holds a number: an outer row "
            "is named by its external key, which is text, so there is no id this column could "
            "name");
}

TEST_F(SemiJoin, AnEdgeTypeGivesTheEntitiesAtOneEnd) {
  // Three edges with a shared node at each end: k3 is the source of two and k2 the destination of
  // two, so each end has two distinct entities.
  follow("k1", "k2");
  follow("k3", "k2");
  follow("k3", "k5");
  // The names of the ends are matched without regard to case.
  const std::pair<const char*, Keys> cases[] = {
      {"_key IN (SELECT source FROM follows)", {"k1", "k3"}},
      {"_key IN (SELECT SOURCE FROM follows)", {"k1", "k3"}},
      {"_key IN (SELECT Destination FROM follows)", {"k2", "k5"}},
  };
  for (const auto& [where, expected] : cases) {
    CompileContext c = context();
    auto predicate = bound(c, where);
    ASSERT_TRUE(predicate) << where << ": " << predicate.error().display();
    const auto& ids = predicate->get_if<BoundPredicate::KeySet>()->ids;
    // Order is checked on the ids directly, because keys_of sorts by key and would hide a wrong
    // order.
    EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end())) << where;
    EXPECT_EQ(keys_of(ids), expected) << where;
    ASSERT_EQ(c.explain_notes.size(), 1u);
    EXPECT_TRUE(c.bind.folded_at_prepare);
  }
  CompileContext c = context();
  ASSERT_TRUE(bound(c, "_key IN (SELECT source FROM follows)"));
  EXPECT_EQ(c.explain_notes,
            std::vector<std::string>{"semi-join over `follows.source`: endpoint set -- one posting "
                                     "per distinct entity in one range"});
  // An edge type has no columns besides its two ends, so another name is refused with both of them
  // spelled out.
  EXPECT_EQ(shape("_key IN (SELECT other FROM follows)"),
            "unsupported: a semi-join on `follows.other`: an edge type's columns are `source` and "
            "`destination`, which are the two ends the edge keyspace is filed by");
}

TEST_F(SemiJoin, WalksRunUnderTheStatementBudget) {
  follow("k1", "k2");
  follow("k3", "k2");
  CompileContext edges = context();
  // The edges have two distinct sources, k1 and k3. The first uses up the limit of 1 and the
  // second is the attempted 2 in the error.
  edges.budget.graph_visited = 1;
  EXPECT_EQ(bound(edges, "_key IN (SELECT source FROM follows)").error().display(),
            "engine: BudgetExceeded { resource: GraphVisited, limit: 1, attempted: 2 }");

  CompileContext rows = context();
  // A walk over a row table is charged to a different resource, candidates. `v` has six rows, so
  // the third one breaks the limit of 2.
  rows.budget.candidates = 2;
  auto refused = bound(rows, "_key IN (SELECT ref FROM v)");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(),
            "engine: BudgetExceeded { resource: Candidates, limit: 2, attempted: 3 }");

  engine::InterruptFlag cancel;
  // The flag is raised before the bind starts, so the cancellation does not depend on timing.
  cancel.raise();
  CompileContext cancelled = context();
  cancelled.interrupt = &cancel;
  EXPECT_EQ(bound(cancelled, "_key IN (SELECT ref FROM v)").error().display(), "engine: Cancelled");
}

// A read that fails anywhere in the semi-join fails the statement; a run the fault does not
// reach answers the whole set. The first read after the open is the edge type's lookup.
TEST_F(SemiJoin, AReadFaultFailsTheStatementAndAnswersNoSet) {
  // `k9` names no outer row and the bind below reads `follows`, not `v`, so the padding cannot
  // change the expected set.
  for (int i = 0; i < 300; ++i) put(v_, "pad" + std::to_string(i), R"({"ref": "k9"})");
  follow("k1", "k2");
  follow("k3", "k2");
  const std::string path = dir_.sub("db");
  // Every page in `data`, so that the binding's reads reach the failing pager wherever the
  // last checkpoint left the log.
  auto folded = db_->store().checkpoint();
  ASSERT_TRUE(folded && *folded);
  // The database is closed here because the loop opens the same path through a store that can
  // fail.
  db_.reset();

  uint64_t failed = 0;
  // Each pass fails a later read until the bind finishes before reaching it. Were the bind to take
  // three reads, passes 1 to 3 would have to fail and pass 4 would have to answer the full set.
  for (uint64_t nth = 1;; ++nth) {
    engine::testing::FaultStore f =
        engine::testing::open_faulty(path, engine::SyncMode::Off, 8 * 4096);
    // The steps depend on each other: the header is read while the store is still here, assemble
    // takes the store over, and the catalog is loaded from the assembled database. `f.data`
    // remains usable for counting and injecting faults.
    engine::DatabaseAssembly assembly;
    ASSERT_TRUE(assembly.load_collection_header(*f.store));
    assembly.assemble(std::move(f.store), false);
    ASSERT_TRUE(assembly.load_catalog());
    engine::Database faulty = assembly.take();
    // Opening has already read pages, so the bind's own reads are the difference between two
    // counts. The fault is armed after opening for the same reason: `nth` counts from the start of
    // the bind.
    const uint64_t reads_before = f.data->calls(kernel::testing::FaultPager::Op::kRead);
    f.data->fail_nth(kernel::testing::FaultPager::Op::kRead, nth);
    CompileContext c(faulty);
    auto predicate = bind_semi_join(c, u_, "follows", "source");
    const uint64_t reads = f.data->calls(kernel::testing::FaultPager::Op::kRead) - reads_before;
    // Fewer reads than `nth` means the fault was not reached, so this pass must succeed with the
    // whole set, and it ends the loop.
    if (reads < nth) {
      ASSERT_TRUE(predicate) << predicate.error().display();
      EXPECT_EQ(keys_of(predicate->get_if<BoundPredicate::KeySet>()->ids), (Keys{"k1", "k3"}));
      break;
    }
    ASSERT_FALSE(predicate) << "read " << nth << " failed and a set was answered";
    EXPECT_EQ(predicate.error().kind(), QlError::Kind::Engine);
    // The note about the walk is added only once the edge type has been found, so a failure in
    // that lookup leaves none.
    if (nth == 1) {
      EXPECT_TRUE(c.explain_notes.empty()) << "the lookup's read";
    }
    ++failed;
  }
  // Guards against an empty proof: if the bind read no page through the failing pager, the first
  // pass would succeed and nothing would have been tested.
  EXPECT_GE(failed, 1u);
  // Gives the fixture an open database again in place of the one closed above.
  db_.emplace(engine::testing::open_ok(path));
}

// Only distinct outer rows count against the bound: 1,048,576 pass, whatever else repeats them,
// and one more is refused. Each row of `t` names itself; the rows `d*` name `r0` again.
TEST_F(SemiJoin, TheSetIsBoundedAndNeverTruncated) {
  const auto big = table("t", {LayoutField{"ref", Kind{Kind::Text}}});
  // With `self` set, a row's `ref` is its own key, so each row adds one distinct id; otherwise the
  // row names `r0` and adds none.
  auto put_rows = [&](const char* prefix, uint64_t from, uint64_t to, bool self) {
    for (uint64_t row = from; row < to; ++row) {
      const std::string key = prefix + std::to_string(row);
      auto put = engine::put_entry(
          db(), big, key,
          engine::JsonValue::object({{"ref", engine::JsonValue(self ? key : "r0")}}));
      ASSERT_TRUE(put) << put.error().display();
      // Commits after every 65,536 rows to keep a transaction from holding the whole load; the
      // commit after the loop takes the remainder. The 1,048,576 rows make 16 commits here, the
      // 3,000 rows none.
      if (row % 65536 == 65535) commit();
    }
    commit();
  };
  put_rows("r", 0, kMaxSemiJoinIds, true);
  // The walk now reads 1,051,576 rows but still finds 1,048,576 distinct ids, so a bound that
  // counted rows would refuse here.
  put_rows("d", 0, 3000, false);
  CompileContext fits = context();
  auto all = bind_semi_join(fits, big, "t", "ref");
  ASSERT_TRUE(all) << all.error().display();
  EXPECT_EQ(all->get_if<BoundPredicate::KeySet>()->ids.size(), kMaxSemiJoinIds);

  // Adds the single row r1048576, which names itself and is the first distinct id past the bound.
  put_rows("r", kMaxSemiJoinIds, kMaxSemiJoinIds + 1, true);
  CompileContext over = context();
  auto refused = bind_semi_join(over, big, "t", "ref");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(),
            "engine: a semi-join over `t` named more than 1048576 outer rows: the set is held in "
            "memory and is bounded, not spilled");
}

TEST_F(SemiJoin, TheEngineExplainsOnePreparedQuery) {
  engine::IndexId x = scalar_index(u_, "x", Kind{Kind::Int});
  // The explainer is a callable made once for a table and a driver request, then applied to a list
  // of filters.
  auto explain = explain_engine_query(db(), u_, engine::DriverRequest::automatic());
  std::vector<engine::FilterSpec> filters{
      engine::FilterSpec::scalar(x, engine::ScalarFilter::eq(engine::ScalarValue::of_int(1)))};
  auto text = explain(filters);
  ASSERT_TRUE(text) << text.error().display();
  EXPECT_NE(text->find("[0]"), std::string::npos) << *text;

  // The request is for filter 3 while the list holds one. Making the explainer returns no error to
  // check; the refusal arrives when it is called, as an engine error.
  auto wrong = explain_engine_query(db(), u_, engine::DriverRequest::filter(3));
  auto refused = wrong(filters);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), QlError::Kind::Engine);
}

}  // namespace semi_join_test
}  // namespace zorvial::lang
