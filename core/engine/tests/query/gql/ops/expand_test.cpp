// Expand: the edge scans of each direction and type list, far collections, ExpandInto over
// parallel edges, a self-loop once under Either, the two filters, the bag an outgoing edge
// carries, the endpoint refusals, refills of growing size that give the same rows whatever
// their first size and page size, and the queue_entries limit.
#include "core/engine/src/query/gql/ops/expand.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "core/engine/tests/query/gql/gql_graph_fixture.h"
#include "core/engine/tests/query/gql/gql_plans.h"

namespace zorvial::engine::testing {
namespace expand_test {

using Direction = HopSpec::Direction;

TEST(EdgeScansTest, DirectionByDirectionThenTypeByType) {
  const EdgeTypeId one{1}, two{2};
  struct Case {
    Direction direction;
    std::optional<std::vector<EdgeTypeId>> types;
    // Each pair is a direction, 0 for outgoing and 1 for incoming, and a type, where nullopt means
    // every type.
    std::vector<std::pair<uint8_t, std::optional<EdgeTypeId>>> scans;
  };
  // The direction is the outer loop and the types keep the order given, so {two, one} is not
  // sorted. No list means one scan per direction, while an empty list means no scan at all.
  const std::vector<Case> cases = {
      {Direction::Outgoing, std::nullopt, {{0, std::nullopt}}},
      {Direction::Incoming, std::vector<EdgeTypeId>{two, one}, {{1, two}, {1, one}}},
      {Direction::Either,
       std::vector<EdgeTypeId>{one, two},
       {{0, one}, {0, two}, {1, one}, {1, two}}},
      {Direction::Either, std::nullopt, {{0, std::nullopt}, {1, std::nullopt}}},
      {Direction::Either, std::vector<EdgeTypeId>{}, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::pair<uint8_t, std::optional<EdgeTypeId>>> scans;
    for (const LinkScan& scan : edge_scans(c.direction, c.types))
      scans.emplace_back(scan.direction, scan.edge_type);
    EXPECT_EQ(scans, c.scans) << int(c.direction);
  }
}

// People a, b, c and a thing t: a knows a (a self-loop), a knows b twice (the second with an
// edge id), a likes b, a owns t, c knows a.
class ExpandTest : public GqlGraphTest {
 protected:
  void SetUp() override {
    GqlGraphTest::SetUp();
    a_ = node(people_, "a");
    b_ = node(people_, "b");
    c_ = node(people_, "c");
    t_ = node(things_, "t");
    link_nodes(a_, "knows", a_);
    // The key is kept so that the second edge can be added under the same endpoints and type.
    // Their bags, w 1 and w 2, tell the two apart.
    const EdgeKey ab = link_nodes(a_, "knows", b_, JsonValue::object({{"w", JsonValue(1)}}));
    parallel_edge(ab, JsonValue::object({{"w", JsonValue(2)}}));
    link_nodes(a_, "likes", b_);
    link_nodes(a_, "owns", t_);
    link_nodes(c_, "knows", a_);
    commit();
    // The type ids are read back after the commit, when edges of both names are in the graph.
    knows_ = type_id("knows");
    likes_ = type_id("likes");
  }

  // An Expand from slot 0 to slot 1, the edge in slot 2.
  static ExpandNode hop(Direction direction,
                        std::optional<std::vector<EdgeTypeId>> types = std::nullopt) {
    ExpandNode node;
    node.hop.direction = direction;
    node.hop.edge_types = std::move(types);
    node.from_slot = 0;
    node.to_slot = 1;
    node.edge_slot = 2;
    return node;
  }
  // The far value matters only to an into hop, which reads it. Slot 2 starts null, so an edge
  // found there was written by the Expand.
  static GqlRow row_of(GqlValue near, GqlValue far = gnull()) {
    return GqlRow{std::move(near), std::move(far), gnull()};
  }
  static GqlValue value_of(EntityId id) { return GqlValue::node(id); }

  QResult<std::vector<GqlRow>> expanded(const ExpandNode& node, std::vector<GqlRow> inputs,
                                        uint64_t page_rows = 8192, bool inside_exists = false,
                                        GqlRun* run = nullptr) {
    // The source operator is passed in directly and no plan is built, so the node's own input
    // stays unset.
    OperatorPtr expand = make_expand(rows_source(std::move(inputs)), node, inside_exists);
    if (run != nullptr) return run->run(*expand, page_rows);
    GqlRun local = runner();
    return local.run(*expand, page_rows);
  }
  // The far nodes (slot 1) of `rows`.
  static std::vector<EntityId> far_nodes(const std::vector<GqlRow>& rows) {
    std::vector<EntityId> out;
    for (const GqlRow& row : rows) out.push_back(row[1].as_node().id);
    return out;
  }

  EntityId a_, b_, c_, t_;
  EdgeTypeId knows_, likes_;
};

TEST_F(ExpandTest, EachScanGivesItsEdgesInAdjacencyOrder) {
  struct Case {
    std::string name;
    ExpandNode node;
    std::vector<EntityId> far;
  };
  std::vector<Case> cases;
  // All types are read in one scan: the self-loop, the two parallel edges to b, the like of b,
  // then t. Parallel edges give one row each.
  cases.push_back({"outgoing", hop(Direction::Outgoing), {a_, b_, b_, b_, t_}});
  cases.push_back({"incoming", hop(Direction::Incoming), {a_, c_}});
  // The outgoing scan gives 5 rows. The incoming one meets the self-loop again and the edge from
  // c, and only c is added, which makes 6.
  cases.push_back({"either, the self-loop once", hop(Direction::Either), {a_, b_, b_, b_, t_, c_}});
  cases.push_back({"likes then knows",
                   hop(Direction::Outgoing, std::vector<EdgeTypeId>{likes_, knows_}),
                   {b_, a_, b_, b_}});
  cases.push_back({"no type resolved", hop(Direction::Either, std::vector<EdgeTypeId>{}), {}});
  ExpandNode things_only = hop(Direction::Outgoing);
  // Unset far collections let every node through. This list leaves t alone, and the empty list in
  // the next case leaves nothing.
  things_only.hop.far_collections = std::vector<CollectionId>{things_};
  cases.push_back({"far things", std::move(things_only), {t_}});
  ExpandNode no_far = hop(Direction::Either);
  no_far.hop.far_collections = std::vector<CollectionId>{};
  cases.push_back({"no far collection", std::move(no_far), {}});
  ExpandNode into = hop(Direction::Outgoing, std::vector<EdgeTypeId>{knows_});
  // An into hop does not bind the far node. It keeps the edges that end at the node already in
  // slot 1, so both parallel edges to b pass and the self-loop does not.
  into.hop.into = true;
  cases.push_back({"into over parallel edges", std::move(into), {b_, b_}});
  ExpandNode into_either = hop(Direction::Either);
  // With every type, the two knows edges and the like reach b. No edge runs from b to a, so the
  // incoming scan adds nothing.
  into_either.hop.into = true;
  cases.push_back({"into either", std::move(into_either), {b_, b_, b_}});
  for (const Case& c : cases) {
    // Slot 1 holds b for every case. A hop that is not into has to overwrite it, or its far nodes
    // would all read as b.
    auto rows = expanded(c.node, {row_of(value_of(a_), value_of(b_))});
    ASSERT_TRUE(rows) << c.name << ": " << kernel::debug_string(rows.error());
    if (c.node.hop.into) {
      EXPECT_EQ(rows->size(), c.far.size()) << c.name;
      for (const GqlRow& row : *rows) EXPECT_TRUE(same_value(row[1], value_of(b_))) << c.name;
    } else {
      EXPECT_EQ(far_nodes(*rows), c.far) << c.name;
    }
    for (const GqlRow& row : *rows) {
      EXPECT_TRUE(same_value(row[0], value_of(a_))) << c.name;
      ASSERT_EQ(row[2].kind(), GqlValue::Kind::Edge) << c.name;
    }
  }
}

TEST_F(ExpandTest, EveryEdgeReadIsChargedAndEveryRowCounted) {
  const ExpandNode either = hop(Direction::Either);
  // The operator is pulled by hand on one page so that the counters can be read from the same run
  // after its end.
  OperatorPtr expand = make_expand(rows_source({row_of(value_of(a_))}), either, false);
  GqlRun run = runner();
  ExecCtx& ctx = run.page();
  uint64_t rows = 0;
  while (true) {
    auto row = expand->next(ctx);
    ASSERT_TRUE(row) << kernel::debug_string(row.error());
    if (!*row) break;
    ++rows;
  }
  EXPECT_EQ(rows, 6u);
  // Five outgoing records and two incoming, the self-loop's among them.
  EXPECT_EQ(run.budget().meter().work().graph_edges, 7u);
  // The count of rows given stays at 6 after the end, while the queue is empty again. Its peak is
  // 6 and not 7, because the second reading of the self-loop is charged as work but takes no queue
  // entry.
  EXPECT_EQ(run.budget().current(BudgetResource::BindingRows), 6u);
  EXPECT_EQ(run.budget().current(BudgetResource::QueueEntries), 0u);
  EXPECT_EQ(run.budget().peak(BudgetResource::QueueEntries), 6u);
}

TEST_F(ExpandTest, AnOutgoingEdgeCarriesItsBagAndAnIncomingOneNone) {
  auto out =
      expanded(hop(Direction::Outgoing, std::vector<EdgeTypeId>{knows_}), {row_of(value_of(a_))});
  ASSERT_TRUE(out) << kernel::debug_string(out.error());
  ASSERT_EQ(out->size(), 3u);
  std::vector<JsonValue> bags;
  for (const GqlRow& row : *out) {
    const EdgeRef& edge = row[2].as_edge();
    // The bag is present even for the self-loop, which was linked without properties: it is an
    // empty object and not a missing bag.
    ASSERT_TRUE(edge.bag);
    bags.push_back(*edge.bag);
  }
  EXPECT_EQ(bags[0], JsonValue::object({}));
  EXPECT_EQ(bags[1], JsonValue::object({{"w", JsonValue(1)}}));
  EXPECT_EQ(bags[2], JsonValue::object({{"w", JsonValue(2)}}));
  // The first edge under a key has id 0 and the parallel one a nonzero id, so key and id together
  // tell them apart.
  EXPECT_EQ((*out)[1].at(2).as_edge().id, 0u);
  EXPECT_NE((*out)[2].at(2).as_edge().id, 0u);

  // Two of these three edges have properties stored, yet none of them carries a bag when read from
  // the far end.
  auto in = expanded(hop(Direction::Incoming), {row_of(value_of(b_))});
  ASSERT_TRUE(in) << kernel::debug_string(in.error());
  ASSERT_EQ(in->size(), 3u);
  for (const GqlRow& row : *in) {
    EXPECT_FALSE(row[2].as_edge().bag);
    // The key keeps the edge's stored direction, so b is the destination although the hop starts
    // from it.
    EXPECT_EQ(row[2].as_edge().key.destination, b_);
  }

  // Without an edge slot nothing of the edge is written.
  ExpandNode unbound = hop(Direction::Outgoing);
  unbound.edge_slot.reset();
  auto bare = expanded(unbound, {row_of(value_of(a_))});
  ASSERT_TRUE(bare) << kernel::debug_string(bare.error());
  ASSERT_EQ(bare->size(), 5u);
  for (const GqlRow& row : *bare) EXPECT_TRUE(row[2].is_null());
}

TEST_F(ExpandTest, OnlyATrueFilterKeepsARow) {
  // The edge filter reads the bag's w: 2 is TRUE, 1 FALSE, none UNKNOWN.
  const uint32_t heavy = host_.add([](const GqlRow& row, EvalEnv&) -> QResult<GqlValue> {
    const EdgeRef& edge = row[2].as_edge();
    // An incoming edge has no bag, so this filter answers null for it and its row is dropped.
    if (!edge.bag || edge.bag->find("w") == nullptr) return gnull();
    return GqlValue::boolean(edge.bag->find("w")->as_int() == 2);
  });
  const uint32_t far_is_b = host_.add([this](const GqlRow& row, EvalEnv&) -> QResult<GqlValue> {
    // Node c is met only by the incoming scan. Null for it puts an UNKNOWN through the far filter,
    // and that must drop the row just as FALSE does.
    if (row[1].as_node().id == c_) return gnull();
    return GqlValue::boolean(row[1].as_node().id == b_);
  });
  ExpandNode edge_filtered = hop(Direction::Outgoing);
  edge_filtered.hop.edge_filter = heavy;
  ExpandNode far_filtered = hop(Direction::Either);
  far_filtered.hop.far_filter = far_is_b;
  ExpandNode both = hop(Direction::Either);
  both.hop.edge_filter = heavy;
  both.hop.far_filter = far_is_b;
  struct Case {
    const ExpandNode* node;
    size_t rows;
  };
  // The edge filter passes only the edge with w 2. The far filter passes the three edges to b out
  // of 6 rows. Together they leave the edge with w 2, whose far node is b.
  for (const Case& c : {Case{&edge_filtered, 1}, Case{&far_filtered, 3}, Case{&both, 1}}) {
    auto rows = expanded(*c.node, {row_of(value_of(a_))});
    ASSERT_TRUE(rows) << kernel::debug_string(rows.error());
    EXPECT_EQ(rows->size(), c.rows);
  }
  // A filter's error is passed up.
  ExpandNode failing = hop(Direction::Outgoing);
  // A filter value that is not a boolean is an error, unlike null, which only drops the row.
  failing.hop.far_filter = host_.constant(gint(3));
  auto rows = expanded(failing, {row_of(value_of(a_))});
  ASSERT_FALSE(rows);
  expect_invalid_input(rows.error(), "42804: a predicate must be a boolean");
}

TEST_F(ExpandTest, ANullEndpointMatchesNothingAndAnyOtherValueIsRefused) {
  ExpandNode into = hop(Direction::Outgoing);
  into.hop.into = true;
  // The nulls stand on both sides of c, so a null input must be skipped without ending the stream.
  // From c the only edge leads to a.
  auto nothing =
      expanded(hop(Direction::Either), {row_of(gnull()), row_of(value_of(c_)), row_of(gnull())});
  ASSERT_TRUE(nothing) << kernel::debug_string(nothing.error());
  EXPECT_EQ(far_nodes(*nothing), (std::vector<EntityId>{a_}));
  // Node a has outgoing edges, but with a null far endpoint an into hop matches none of them.
  auto no_far = expanded(into, {row_of(value_of(a_), gnull())});
  ASSERT_TRUE(no_far) << kernel::debug_string(no_far.error());
  EXPECT_TRUE(no_far->empty());
  // The cases point at the nodes declared here, which outlive the loop. The last one has a valid
  // near node, so its refusal can only come from the far slot.
  struct Case {
    const ExpandNode* node;
    GqlRow row;
    std::string message;
  };
  const ExpandNode either = hop(Direction::Either);
  const std::vector<Case> cases = {
      {&either, row_of(gtext("x")), "an edge pattern's endpoint must be a node, not Text(\"x\")"},
      {&either, row_of(gint(1)), "an edge pattern's endpoint must be a node, not Int(1)"},
      {&into, row_of(value_of(a_), gtext("x")),
       "an edge pattern's endpoint must be a node, not Text(\"x\")"},
  };
  for (const Case& c : cases) {
    auto rows = expanded(*c.node, {c.row});
    ASSERT_FALSE(rows) << c.message;
    expect_invalid_input(rows.error(), c.message);
  }
}

// A hub with 600 edges, read in refills of growing size.
class ExpandRefillTest : public GqlGraphTest {
 protected:
  void SetUp() override {
    GqlGraphTest::SetUp();
    hub_ = node(people_, "hub");
    for (int n = 0; n < 600; ++n) {
      // The far nodes alternate between two collections and every third edge is red, giving 200
      // red and 400 blue. Read order therefore need not follow creation order.
      const EntityId far = node(n % 2 == 0 ? people_ : things_, "n" + std::to_string(n));
      link_nodes(hub_, n % 3 == 0 ? "red" : "blue", far);
      expected_.push_back(far);
    }
    commit();
  }
  EntityId hub_;
  // Kept in creation order, so it has to be sorted before it is compared with what a scan gives.
  std::vector<EntityId> expected_;
};

TEST_F(ExpandRefillTest, RefillsOfAnySizeGiveTheSameRows) {
  ExpandNode node;
  node.hop.direction = Direction::Either;
  node.from_slot = 0;
  node.to_slot = 1;
  // The first combination, pages of one row with a first refill of 256, sets the reference. Each
  // later one must give the same rows in the same order.
  std::optional<std::vector<GqlRow>> reference;
  for (bool inside_exists : {false, true}) {
    for (uint64_t page_rows : {uint64_t{1}, uint64_t{7}, uint64_t{8192}}) {
      OperatorPtr expand =
          make_expand(rows_source({GqlRow{GqlValue::node(hub_), gnull()}, GqlRow{gnull(), gnull()},
                                   GqlRow{GqlValue::node(hub_), gnull()}}),
                      node, inside_exists);
      GqlRun run = runner();
      auto rows = run.run(*expand, page_rows);
      ASSERT_TRUE(rows) << kernel::debug_string(rows.error());
      // The hub stands on both sides of a null row, so 600 + 0 + 600 rows are due. The comparison
      // below indexes the reference by position and relies on this size.
      ASSERT_EQ(rows->size(), 1200u);
      if (!reference) reference = *rows;
      bool same = true;
      for (size_t n = 0; n < rows->size(); ++n)
        same = same && same_row((*rows)[n], (*reference)[n]);
      EXPECT_TRUE(same) << "first refill " << (inside_exists ? 1 : 256) << ", pages of "
                        << page_rows;
      EXPECT_EQ(run.last_holdings(), GqlRun::Holdings{});
    }
  }
  std::vector<EntityId> far;
  // The first 600 rows belong to the first hub input. Sorting both sides checks that each edge was
  // read exactly once, whatever the order.
  for (size_t n = 0; n < 600; ++n) far.push_back((*reference)[n][1].as_node().id);
  std::vector<EntityId> sorted = expected_;
  std::sort(sorted.begin(), sorted.end());
  std::sort(far.begin(), far.end());
  EXPECT_EQ(far, sorted);
}

TEST_F(ExpandRefillTest, ARefillPastTheQueueEntriesLimitFails) {
  ExpandNode node;
  node.hop.direction = Direction::Outgoing;
  node.from_slot = 0;
  node.to_slot = 1;
  for (bool inside_exists : {false, true}) {
    OperatorPtr expand =
        make_expand(rows_source({GqlRow{GqlValue::node(hub_), gnull()}}), node, inside_exists);
    GqlRun run = runner();
    // A first refill of 256 passes this limit at once. One that starts at a single edge passes it
    // only after it has grown. Either way the entry that fails is the 101st.
    run.limits.queue_entries = 100;
    auto rows = run.run(*expand, 8192);
    ASSERT_FALSE(rows);
    expect_budget_refusal(rows.error(), BudgetResource::QueueEntries, 100, 101);
  }
  // A limit that holds every refill: the peak is the largest refill.
  OperatorPtr expand =
      make_expand(rows_source({GqlRow{GqlValue::node(hub_), gnull()}}), node, true);
  GqlRun run = runner();
  // The first refill reads one edge and the later ones grow. With 600 edges and a peak of exactly
  // 256, growth has to stop at 256, and a queue that reaches the limit without passing it is
  // accepted.
  run.limits.queue_entries = 256;
  ExecCtx& ctx = run.page();
  uint64_t count = 0;
  while (true) {
    auto row = expand->next(ctx);
    ASSERT_TRUE(row) << kernel::debug_string(row.error());
    if (!*row) break;
    ++count;
  }
  EXPECT_EQ(count, 600u);
  EXPECT_EQ(run.budget().peak(BudgetResource::QueueEntries), 256u);
}

TEST_F(ExpandRefillTest, InsideAnExistsBodyTheFirstRefillReadsOneEdge) {
  // EXISTS { (hub)-[]->() } over rows of the hub and of no node; the same hop at the top reads
  // a full first refill.
  auto hop_plan = [](PlanPtr input) {
    ExpandNode node;
    node.hop.direction = Direction::Outgoing;
    node.input = std::move(input);
    node.from_slot = 0;
    node.to_slot = 1;
    return OperatorPlan::make(std::move(node));
  };
  RowsPlan outer =
      rows_plan(host_, {GqlRow{GqlValue::node(hub_), gnull()}, GqlRow{gnull(), gnull()}});
  // The Argument's 2 slots match the outer rows. The hub row is kept after one edge, and the row
  // with no node matches nothing and is dropped: 1 row, with a queue peak of 1.
  PlanPtr exists = exists_apply_plan(std::move(outer.plan), hop_plan(argument_plan(2)));
  PlanPtr spine = hop_plan(rows_plan(host_, {GqlRow{GqlValue::node(hub_), gnull()}}).plan);
  struct Case {
    const OperatorPlan* plan;
    size_t rows;
    uint64_t queue_peak;
  };
  for (const Case& c : {Case{exists.get(), 1, 1}, Case{spine.get(), 600, 256}}) {
    auto built = build_root(*c.plan);
    ASSERT_TRUE(built) << built.error().display();
    GqlRun run = runner();
    ExecCtx& ctx = run.page();
    // All rows are drained on one page, so the peak read below covers the whole run.
    auto rows = drain(*built->op, ctx);
    ASSERT_TRUE(rows) << kernel::debug_string(rows.error());
    EXPECT_EQ(rows->size(), c.rows);
    EXPECT_EQ(run.budget().peak(BudgetResource::QueueEntries), c.queue_peak);
  }
}

}  // namespace expand_test
}  // namespace zorvial::engine::testing
