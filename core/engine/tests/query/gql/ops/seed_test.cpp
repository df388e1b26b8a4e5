// Seed: key probes in list order, bound nodes under the collection list, scans collection by
// collection in batches that resume across pages, index streams from the host's prepared
// queries, the refusals of a key or bound value of the wrong kind, the binding_rows limit, and
// nothing read for an input of no rows.
#include "core/engine/src/query/gql/ops/seed.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/engine/src/query/exec/run/drive_candidates.h"
#include "core/engine/src/query/plan/prepare_query.h"
#include "core/engine/tests/query/gql/gql_graph_fixture.h"

namespace zorvial::engine::testing {
namespace seed_test {

// Runs seeds against nodes stored through the graph fixture. seeded() turns each input value into
// a two-slot row, lets the seed fill slot 1 and collects the rows of the whole run, which
// nodes_in() reduces to node ids in output order. Where a test reads stored nodes, it creates and
// commits them before the seed runs. Tests that look at the meter, the budget or a limit make the
// seed themselves and pull it row by row on a page from run.page().
class SeedTest : public GqlGraphTest {
 protected:
  // The nodes slot `slot` holds in `rows`.
  static std::vector<EntityId> nodes_in(const std::vector<GqlRow>& rows, uint16_t slot = 1) {
    std::vector<EntityId> nodes;
    for (const GqlRow& row : rows) {
      // A fatal gtest assertion cannot be used in a function that returns a value, so a wrong kind
      // is only recorded here, and the test below it keeps as_node() away from other kinds.
      EXPECT_EQ(row[slot].kind(), GqlValue::Kind::Node) << row_text(row);
      if (row[slot].kind() == GqlValue::Kind::Node) nodes.push_back(row[slot].as_node().id);
    }
    return nodes;
  }
  // A seed writing slot 1 of two-slot rows whose slot 0 is `inputs`' value.
  QResult<std::vector<GqlRow>> seeded(const SeedSource& source, std::vector<GqlValue> inputs,
                                      uint64_t page_rows = 8192) {
    std::vector<GqlRow> rows;
    for (GqlValue& value : inputs) rows.push_back(GqlRow{std::move(value), gnull()});
    OperatorPtr seed = make_seed(rows_source(std::move(rows)), source, 1);
    GqlRun run = runner();
    return run.run(*seed, page_rows);
  }
  static SeedSource source(SeedSource::Kind kind,
                           std::optional<std::vector<CollectionId>> collections) {
    SeedSource s;
    s.kind = kind;
    s.collections = std::move(collections);
    return s;
  }
};

TEST_F(SeedTest, AKeySeedProbesEachListedCollectionInListOrder) {
  // The key "ann" exists in both collections and "bob" in one, so the nodes found tell which
  // collections were probed and in what order.
  const EntityId ann_person = node(people_, "ann");
  const EntityId ann_thing = node(things_, "ann");
  const EntityId bob_thing = node(things_, "bob");
  commit();
  SeedSource key = source(SeedSource::Kind::Key, std::vector<CollectionId>{things_, people_});
  // The key is read from slot 0, which is where seeded() puts the input value.
  key.argument = host_.slot(0);
  struct Case {
    std::vector<GqlValue> keys;
    std::vector<CollectionId> collections;
    std::vector<EntityId> nodes;
  };
  // A null key gives no rows and no error, and the rows of one input all come before those of the
  // next: bob, null, ann gives bob's thing, nothing, then ann's person and thing.
  const std::vector<Case> cases = {
      {{gtext("ann")}, {things_, people_}, {ann_thing, ann_person}},
      {{gtext("ann")}, {people_, things_}, {ann_person, ann_thing}},
      {{gtext("bob")}, {people_, things_}, {bob_thing}},
      {{gtext("ann")}, {things_}, {ann_thing}},
      {{gtext("zed")}, {people_, things_}, {}},
      {{gnull()}, {people_, things_}, {}},
      {{gtext("bob"), gnull(), gtext("ann")},
       {people_, things_},
       {bob_thing, ann_person, ann_thing}},
  };
  for (const Case& c : cases) {
    key.collections = c.collections;
    auto rows = seeded(key, c.keys);
    ASSERT_TRUE(rows) << kernel::debug_string(rows.error());
    EXPECT_EQ(nodes_in(*rows), c.nodes) << kernel::debug_string(c.keys[0]);
  }

  // One key posting per probe: a hit in the first collection still probes the second.
  OperatorPtr seed = make_seed(rows_source({{gtext("ann"), gnull()}}), key, 1);
  GqlRun run = runner();
  ExecCtx& ctx = run.page();
  // The seed is drained before the meter is read, so that both probes are counted. key still has
  // the list of the last case, people_ and then things_.
  while (true) {
    auto row = seed->next(ctx);
    ASSERT_TRUE(row) << kernel::debug_string(row.error());
    if (!*row) break;
  }
  EXPECT_EQ(run.budget().meter().work().key_postings, 2u);
  // One binding row for each of the two nodes found; the input row is not part of the count.
  EXPECT_EQ(run.budget().current(BudgetResource::BindingRows), 2u);
}

TEST_F(SeedTest, AKeySeedNeedsATextKeyAndABoundSeedANode) {
  node(people_, "ann");
  commit();
  SeedSource key = source(SeedSource::Kind::Key, std::vector<CollectionId>{people_});
  key.argument = host_.slot(0);
  SeedSource bound = source(SeedSource::Kind::Bound, std::vector<CollectionId>{people_});
  // A bound seed reads its node straight from this slot, with no host expression between.
  bound.source_slot = 0;
  struct Case {
    const SeedSource* source;
    GqlValue value;
    std::string message;
  };
  const std::vector<Case> cases = {
      {&key, gint(5), "a key seed needs a text key, not Int(5)"},
      {&key, gnode(people_.value, 1),
       "a key seed needs a text key, not " + kernel::debug_string(gnode(people_.value, 1))},
      {&bound, gtext("x"), "a bound seed needs a node, not Text(\"x\")"},
      {&bound, gint(1), "a bound seed needs a node, not Int(1)"},
  };
  // A wrong kind must end the run with an error that names the value, unlike a null or an unknown
  // key, which give no rows.
  for (const Case& c : cases) {
    auto rows = seeded(*c.source, {c.value});
    ASSERT_FALSE(rows) << c.message;
    expect_invalid_input(rows.error(), c.message);
  }
  // A host error is passed up unchanged.
  SeedSource failing = key;
  failing.argument = host_.add([](const GqlRow&, EvalEnv&) -> QResult<GqlValue> {
    return std::unexpected(FakeHost::language_error("22012: division by zero"));
  });
  auto rows = seeded(failing, {gtext("ann")});
  ASSERT_FALSE(rows);
  expect_invalid_input(rows.error(), "22012: division by zero");
}

TEST_F(SeedTest, ABoundSeedAdmitsTheNodesOfItsListOrEveryNodeWithoutOne) {
  // This test stores no nodes, yet these ids are admitted: the outcome turns on the collection of
  // the node and not on a lookup.
  const GqlValue person = gnode(people_.value, 4);
  const GqlValue thing = gnode(things_.value, 9);
  struct Case {
    std::optional<std::vector<CollectionId>> collections;
    std::vector<GqlValue> bound;
    size_t rows;
  };
  // A missing list and an empty list are opposites: the first admits every node, the second none.
  // Null gives no row under either the one-collection list or the missing one.
  const std::vector<Case> cases = {
      {std::vector<CollectionId>{people_}, {person, thing, gnull()}, 1},
      {std::vector<CollectionId>{things_, people_}, {person, thing}, 2},
      {std::nullopt, {person, thing, gnull()}, 2},
      {std::vector<CollectionId>{}, {person, thing}, 0},
  };
  for (const Case& c : cases) {
    SeedSource bound = source(SeedSource::Kind::Bound, c.collections);
    auto rows = seeded(bound, c.bound);
    ASSERT_TRUE(rows) << kernel::debug_string(rows.error());
    ASSERT_EQ(rows->size(), c.rows);
    // The bound node is repeated in the output slot, so both slots must hold the same value.
    for (const GqlRow& row : *rows) EXPECT_TRUE(same_value(row[0], row[1])) << row_text(row);
  }
}

TEST_F(SeedTest, AScanReadsCollectionByCollectionInBatchesResumedAcrossPages) {
  std::vector<EntityId> people;
  std::vector<EntityId> things;
  for (int n = 0; n < 600; ++n) people.push_back(node(people_, "p" + std::to_string(n)));
  for (int n = 0; n < 3; ++n) things.push_back(node(things_, "t" + std::to_string(n)));
  commit();
  // The things were created after the people but are listed first in the scan, so the expected
  // order follows the list and not the order of creation.
  std::vector<EntityId> expected = things;
  expected.insert(expected.end(), people.begin(), people.end());
  SeedSource scan = source(SeedSource::Kind::Scan, std::vector<CollectionId>{things_, people_});
  // Pages of 1 stop the seed after each row. Pages of 7 cross from one collection to the other,
  // with 3 things and 4 people on the first page, and do not divide the 603 rows evenly. One page
  // of 8192 holds them all.
  for (uint64_t page_rows : {uint64_t{1}, uint64_t{7}, uint64_t{8192}}) {
    auto rows = seeded(scan, {gint(1)}, page_rows);
    ASSERT_TRUE(rows) << kernel::debug_string(rows.error());
    EXPECT_EQ(nodes_in(*rows), expected) << "pages of " << page_rows;
  }
  // Two input rows scan twice; an empty list reads nothing.
  auto twice = seeded(scan, {gint(1), gint(2)});
  ASSERT_TRUE(twice) << kernel::debug_string(twice.error());
  ASSERT_EQ(twice->size(), 2 * expected.size());
  // Each input row gets a full scan of 603 nodes, so the row at index 603 is the first one that
  // carries the second input value.
  EXPECT_TRUE(same_value((*twice)[expected.size()][0], gint(2)));
  auto none = seeded(source(SeedSource::Kind::Scan, std::vector<CollectionId>{}), {gint(1)});
  ASSERT_TRUE(none) << kernel::debug_string(none.error());
  EXPECT_TRUE(none->empty());
}

TEST_F(SeedTest, AnIndexSeedStreamsTheHostsQueryFromItsStart) {
  std::vector<EntityId> people;
  for (int n = 0; n < 300; ++n) people.push_back(node(people_, "p" + std::to_string(n)));
  commit();
  QuerySpec spec;
  spec.driver = DriverRequest::entities();
  spec.collection = people_;
  auto prepared = prepare_query(db(), spec);
  ASSERT_TRUE(prepared) << kernel::debug_string(prepared.error());
  // A kept query an earlier run paged through part of the way.
  PreparedQuery kept = *prepared;
  {
    GqlLimits limits;
    NoInterrupt quiet;
    GqlBudget budget(limits, quiet);
    ASSERT_TRUE(drive_seed_candidates(kept, budget.meter()));
    // One drive stops after 256 of the 300 people, which leaves kept part of the way through. A
    // seed that went on from there would give 44 nodes instead of 300.
    ASSERT_EQ(kept.page.rows_output, 256u);
  }
  uint64_t asked = 0;
  host_.seeds = [&](uint32_t seed, const GqlRow& row,
                    EvalEnv&) -> QResult<std::optional<PreparedQuery>> {
    ++asked;
    EXPECT_EQ(seed, 7u);
    // An empty optional tells the seed that this input row has no query, and the row then gives no
    // output.
    if (row[0].is_null()) return std::optional<PreparedQuery>();
    // Each call hands out a copy of kept, with the progress made above still in it, so the seed
    // has to start it over for both non-null inputs.
    return std::optional<PreparedQuery>(kept);
  };
  SeedSource index = source(SeedSource::Kind::Index, std::nullopt);
  // For an index seed the argument is the number passed to host_.seeds, not an expression that
  // gives a key.
  index.argument = 7;
  for (uint64_t page_rows : {uint64_t{1}, uint64_t{8192}}) {
    asked = 0;
    auto rows = seeded(index, {gint(1), gnull(), gint(2)}, page_rows);
    ASSERT_TRUE(rows) << kernel::debug_string(rows.error());
    std::vector<EntityId> expected = people;
    expected.insert(expected.end(), people.begin(), people.end());
    EXPECT_EQ(nodes_in(*rows), expected);
    // The host is asked once per input row, the null one included. With pages of one row this also
    // shows that resuming on a new page does not ask again.
    EXPECT_EQ(asked, 3u);
  }
}

TEST_F(SeedTest, AnInputOfNoRowsStartsNoEngineQuery) {
  for (int n = 0; n < 5; ++n) node(people_, "p" + std::to_string(n));
  commit();
  // Any call to this hook fails the test, so the index seed must see that its input is empty
  // before it asks for a query.
  host_.seeds = [](uint32_t, const GqlRow&, EvalEnv&) -> QResult<std::optional<PreparedQuery>> {
    ADD_FAILURE() << "no row asked for seed arguments";
    return std::optional<PreparedQuery>();
  };
  SeedSource key = source(SeedSource::Kind::Key, std::vector<CollectionId>{people_});
  // A constant key could be evaluated without any input row, so the count of evaluations at the
  // end shows that the seed did not do so.
  key.argument = host_.constant(gtext("p1"));
  for (const SeedSource& s : {source(SeedSource::Kind::Scan, std::vector<CollectionId>{people_}),
                              source(SeedSource::Kind::Index, std::nullopt), key}) {
    OperatorPtr seed = make_seed(rows_source({}), s, 1);
    GqlRun run = runner();
    ExecCtx& ctx = run.page();
    auto row = seed->next(ctx);
    ASSERT_TRUE(row) << kernel::debug_string(row.error());
    EXPECT_FALSE(*row);
    // A default QueryWork means that no work at all was metered, even though the scan's collection
    // holds five nodes.
    EXPECT_EQ(run.budget().meter().work(), QueryWork{});
  }
  EXPECT_EQ(host_.evals, 0u);
}

TEST_F(SeedTest, TheRowPastTheBindingRowsLimitFails) {
  for (int n = 0; n < 5; ++n) node(people_, "p" + std::to_string(n));
  commit();
  const SeedSource scan = source(SeedSource::Kind::Scan, std::vector<CollectionId>{people_});
  OperatorPtr seed = make_seed(rows_source({{gint(1), gnull()}}), scan, 1);
  GqlRun run = runner();
  // The limit is set before the first page is taken, so it is in force for every pull.
  run.limits.binding_rows = 3;
  ExecCtx& ctx = run.page();
  for (int n = 0; n < 3; ++n) {
    auto row = seed->next(ctx);
    ASSERT_TRUE(row && *row) << n;
  }
  // Five nodes are stored, so the fourth pull has a row to give and is refused for the limit, not
  // for want of data. The refusal reports the limit of 3 and the count of 4 that this row would
  // have reached.
  auto refused = seed->next(ctx);
  ASSERT_FALSE(refused);
  expect_budget_refusal(refused.error(), BudgetResource::BindingRows, 3, 4);
}

TEST_F(SeedTest, KeyAndScanSeedsWithoutACollectionListAreBrokenPlans) {
  SeedSource key = source(SeedSource::Kind::Key, std::nullopt);
  key.argument = host_.constant(gtext("p1"));
  for (const SeedSource& s : {source(SeedSource::Kind::Scan, std::nullopt), key}) {
    OperatorPtr seed = make_seed(rows_source({{gint(1), gnull()}}), s, 1);
    GqlRun run = runner();
    ExecCtx& ctx = run.page();
    // make_seed accepts the plan, and the panic comes on the first pull. A missing list is thus
    // kept apart from an empty one, with which a scan simply reads nothing.
    EXPECT_THROW((void)seed->next(ctx), kernel::Panic);
  }
}

}  // namespace seed_test
}  // namespace zorvial::engine::testing
