// Reach: its build checks; the node breadth-first search under it (each node once, at its first
// depth, the start never again, ends ascending by (collection, sequence), the charges of every
// read, the start row's check when no edge was read); the end labels, the end predicate and the
// end slot; the start slot's Null and wrong values; the queue entries it holds; and the visited
// and edge-work bounds, which refuse rather than cut an answer short.
#include "core/engine/src/query/gql/ops/reach/reach.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/engine/src/catalog/collections/writer.h"
#include "core/engine/src/catalog/format/catalog_keys.h"
#include "core/engine/src/query/gql/ops/reach/reach_walk.h"
#include "core/engine/tests/query/gql/gql_graph_fixture.h"
#include "core/engine/tests/query/gql/gql_plans.h"
#include "core/engine/tests/support/counting_interrupt.h"

namespace zorvial::engine::testing {
namespace reach_test {

// A Reach from slot 0 to slot 1 over a Unit of `width`, for the build checks.
PlanPtr reach_over_unit(ReachSpec spec, uint16_t width = 2,
                        std::optional<uint16_t> end_slot = uint16_t{1}, uint16_t from_slot = 0) {
  return OperatorPlan::make(ReachNode{std::move(spec), unit_plan(width), end_slot, from_slot});
}
ReachSpec hops(uint32_t min_hops, uint32_t max_hops) {
  ReachSpec spec;
  spec.min_hops = min_hops;
  spec.max_hops = max_hops;
  return spec;
}

class ReachBuildTest : public GqlOpsTest {};

TEST_F(ReachBuildTest, AReachBuildsOnlyTheShapeTheNodeBfsWalks) {
  ReachSpec two_types = hops(1, 3);
  two_types.edge_types = std::vector<EdgeTypeId>{EdgeTypeId{1}, EdgeTypeId{2}};
  ReachSpec one_type = hops(1, 3);
  one_type.edge_types = std::vector<EdgeTypeId>{EdgeTypeId{1}};
  ReachSpec no_type = hops(0, 3);
  no_type.edge_types = std::vector<EdgeTypeId>{};
  ReachSpec predicate = hops(1, 2);
  predicate.end_predicate = 0;
  ReachSpec twice = hops(1, 2);
  twice.labels = std::vector<CollectionId>{CollectionId{3}, CollectionId{4}, CollectionId{3}};
  ReachSpec labels = hops(1, 2);
  labels.labels = std::vector<CollectionId>{CollectionId{3}, CollectionId{4}};
  struct Case {
    const char* name;
    PlanPtr plan;
    std::string message;  // "" when it builds
  };
  Case cases[] = {
      {"0..64", reach_over_unit(hops(0, 64)), ""},
      {"1..1", reach_over_unit(hops(1, 1)), ""},
      {"0..0", reach_over_unit(hops(0, 0)), ""},
      {"0..65", reach_over_unit(hops(0, 65)),
       "the node BFS starts at 0 or 1 hops and stops by 64, not 0..65"},
      {"2..3", reach_over_unit(hops(2, 3)),
       "the node BFS starts at 0 or 1 hops and stops by 64, not 2..3"},
      {"1..0", reach_over_unit(hops(1, 0)),
       "the node BFS starts at 0 or 1 hops and stops by 64, not 1..0"},
      {"two edge types", reach_over_unit(two_types), "the node BFS walks one edge type"},
      {"one edge type", reach_over_unit(one_type), ""},
      {"no edge type", reach_over_unit(no_type), ""},
      {"an end predicate without end slot", reach_over_unit(predicate, 2, std::nullopt),
       "an end predicate needs the end in a slot"},
      {"an end predicate with its end slot", reach_over_unit(predicate), ""},
      {"no end slot, no predicate", reach_over_unit(hops(1, 2), 1, std::nullopt), ""},
      {"a label twice", reach_over_unit(twice), "a label or edge type is named twice"},
      {"two labels", reach_over_unit(labels), ""},
      {"the from slot outside the row", reach_over_unit(hops(1, 2), 2, 1, 2),
       "slot 2 is outside a row of 2 slots"},
      {"the end slot outside the row", reach_over_unit(hops(1, 2), 2, 2),
       "slot 2 is outside a row of 2 slots"},
      // The slots come before the rest.
      {"a bad slot and bad hops", reach_over_unit(hops(2, 70), 2, 2),
       "slot 2 is outside a row of 2 slots"},
  };
  for (const Case& c : cases) {
    Result<BuiltOperator> built = build_root(*c.plan);
    if (c.message.empty())
      EXPECT_TRUE(built.has_value()) << c.name << ": " << invalid_input_message(built);
    else
      EXPECT_EQ(invalid_input_message(built), c.message) << c.name;
  }
}

// People a, b, c, d, e, f and a thing t. Edges of type knows: a->b twice (the second with an
// edge id), a->c, a->a, c->a, b->e, c->d, d->e; of type likes: a->t, e->b; of type owns: a->b,
// a->c, b->f, c->f. From a over knows, depth 1 is {b, c}, depth 2 finds e (from b) before d
// (from c), depth 3 nothing new.
class ReachTest : public GqlGraphTest {
 protected:
  void SetUp() override {
    GqlGraphTest::SetUp();
    a_ = node(people_, "a");
    b_ = node(people_, "b");
    c_ = node(people_, "c");
    d_ = node(people_, "d");
    e_ = node(people_, "e");
    f_ = node(people_, "f");
    t_ = node(things_, "t");
    parallel_edge(link_nodes(a_, "knows", b_));
    link_nodes(a_, "knows", c_);
    link_nodes(a_, "knows", a_);
    link_nodes(c_, "knows", a_);
    link_nodes(b_, "knows", e_);
    link_nodes(c_, "knows", d_);
    link_nodes(d_, "knows", e_);
    link_nodes(a_, "likes", t_);
    link_nodes(e_, "likes", b_);
    link_nodes(a_, "owns", b_);
    link_nodes(a_, "owns", c_);
    link_nodes(b_, "owns", f_);
    link_nodes(c_, "owns", f_);
    commit();
    knows_ = type_id("knows");
    likes_ = type_id("likes");
    owns_ = type_id("owns");
  }

  ReachNode reach(uint32_t min_hops, uint32_t max_hops, std::optional<EdgeTypeId> type,
                  uint8_t direction = 0) const {
    ReachNode node;
    node.spec = hops(min_hops, max_hops);
    if (type) node.spec.edge_types = std::vector<EdgeTypeId>{*type};
    node.spec.direction = direction;
    node.from_slot = 0;
    node.end_slot = 1;
    return node;
  }

  // The rows of `node` over input rows of (start, Null), pulled within one page whose budget
  // the test reads afterwards.
  QResult<std::vector<GqlRow>> reached(const ReachNode& node, std::vector<GqlValue> starts) {
    std::vector<GqlRow> inputs;
    for (GqlValue& start : starts) inputs.push_back(GqlRow{std::move(start), gnull()});
    OperatorPtr op = make_reach(rows_source(std::move(inputs)), node);
    run_.emplace(runner());
    return drain(*op, run_->page());
  }
  // The ends (slot 1) of `rows`.
  static std::vector<EntityId> ends(const std::vector<GqlRow>& rows) {
    std::vector<EntityId> out;
    for (const GqlRow& row : rows) out.push_back(row[1].as_node().id);
    return out;
  }
  const QueryWork& work() { return run_->budget().meter().work(); }
  GqlBudget& budget() { return run_->budget(); }

  EntityId a_, b_, c_, d_, e_, f_, t_;
  EdgeTypeId knows_, likes_, owns_;
  OperatorPtr op_;
  std::optional<GqlRun> run_;
};

TEST_F(ReachTest, EachNodeOnceAtItsFirstDepthAscending) {
  struct Case {
    const char* name;
    ReachNode node;
    EntityId start;
    std::vector<EntityId> ends;
  };
  const Case cases[] = {
      // The start and its self-loop left out, b once over its two edges.
      {"knows 1..1", reach(1, 1, knows_), a_, {b_, c_}},
      // e is found before d and comes after it.
      {"knows 1..2", reach(1, 2, knows_), a_, {b_, c_, d_, e_}},
      // The start once, at depth 0, whatever the cycles back to it.
      {"knows 0..3", reach(0, 3, knows_), a_, {a_, b_, c_, d_, e_}},
      {"knows 1..64", reach(1, 64, knows_), a_, {b_, c_, d_, e_}},
      // b and c are not reported again at depth 2 or 3.
      {"every type 1..3", reach(1, 3, std::nullopt), a_, {b_, c_, d_, e_, f_, t_}},
      // Two frontier nodes reach f: once.
      {"owns 1..2", reach(1, 2, owns_), a_, {b_, c_, f_}},
      {"likes 1..3", reach(1, 3, likes_), a_, {t_}},
      {"incoming knows 1..3", reach(1, 3, knows_, 1), e_, {a_, b_, c_, d_}},
      // a->c and c->a both lead from a to c: c once.
      {"both knows 1..1", reach(1, 1, knows_, 2), a_, {b_, c_}},
      {"both every type 1..1 from e", reach(1, 1, std::nullopt, 2), e_, {b_, d_}},
      // From c, a is at depth 1 and its neighbours at depth 2; c itself never again.
      {"knows 1..2 from c", reach(1, 2, knows_), c_, {a_, b_, d_, e_}},
  };
  for (const Case& c : cases) {
    auto rows = reached(c.node, {GqlValue::node(c.start)});
    ASSERT_TRUE(rows) << c.name << ": " << kernel::debug_string(rows.error());
    EXPECT_EQ(ends(*rows), c.ends) << c.name;
    for (const GqlRow& row : *rows) EXPECT_EQ(row[0].as_node().id, c.start) << c.name;
  }
}

TEST_F(ReachTest, EveryEdgeRecordReadIsChargedAndTheReadThatEndsToo) {
  // a has four knows records (b twice, c, itself), one likes record and two owns records.
  struct Case {
    const char* name;
    ReachNode node;
    uint64_t graph_edges;
    uint64_t graph_visited;
  };
  const Case cases[] = {
      {"knows 1..1", reach(1, 1, knows_), 4 + 1, 1 + 2},
      {"every type 1..1", reach(1, 1, std::nullopt), 7 + 1, 1 + 3},
      // Depth 2 expands b (1 record) and c (2 records).
      {"knows 1..2", reach(1, 2, knows_), (4 + 1) + (1 + 1) + (2 + 1), 1 + 2 + 2},
  };
  for (const Case& c : cases) {
    auto rows = reached(c.node, {GqlValue::node(a_)});
    ASSERT_TRUE(rows) << c.name << ": " << kernel::debug_string(rows.error());
    EXPECT_EQ(work().graph_edges, c.graph_edges) << c.name;
    EXPECT_EQ(work().graph_visited, c.graph_visited) << c.name;
    EXPECT_EQ(work().primary_reads, 0u) << c.name;
    EXPECT_EQ(budget().current(BudgetResource::BindingRows), rows->size()) << c.name;
  }
}

TEST_F(ReachTest, AStartWithoutEdgesHasItsRowReadOnce) {
  const EntityId missing{people_, 999};
  struct Case {
    const char* name;
    ReachNode node;
    EntityId start;
    std::vector<EntityId> ends;  // when the walk answers
    bool not_found = false;
  };
  const Case cases[] = {
      {"min 0", reach(0, 3, knows_), t_, {t_}},
      {"min 1", reach(1, 3, knows_), t_, {}},
      {"its row missing", reach(1, 3, knows_), missing, {}, true},
      {"its row missing, min 0", reach(0, 3, knows_), missing, {}, true},
      // max 0 reads no edge: the start alone, after its row is read.
      {"max 0", reach(0, 0, knows_), a_, {a_}},
      {"max 0, its row missing", reach(0, 0, knows_), missing, {}, true},
  };
  for (const Case& c : cases) {
    auto rows = reached(c.node, {GqlValue::node(c.start)});
    if (c.not_found) {
      ASSERT_FALSE(rows) << c.name;
      ASSERT_EQ(rows.error().kind(), QueryError::Kind::Database) << c.name;
      EXPECT_EQ(rows.error().database().kind(), Error::Kind::NotFound) << c.name;
      EXPECT_EQ(rows.error().database().message(), "graph endpoint") << c.name;
    } else {
      ASSERT_TRUE(rows) << c.name << ": " << kernel::debug_string(rows.error());
      EXPECT_EQ(ends(*rows), c.ends) << c.name;
    }
    EXPECT_EQ(work().primary_reads, 1u) << c.name;
  }
}

TEST_F(ReachTest, AnEmptyEdgeTypeListWalksNothing) {
  const EntityId missing{people_, 999};
  ReachNode none = reach(0, 3, std::nullopt);
  none.spec.edge_types = std::vector<EdgeTypeId>{};
  // The start alone, its row not read: a missing row answers too.
  for (EntityId start : {a_, missing}) {
    auto rows = reached(none, {GqlValue::node(start)});
    ASSERT_TRUE(rows) << kernel::debug_string(rows.error());
    EXPECT_EQ(ends(*rows), std::vector<EntityId>{start});
    EXPECT_EQ(work().primary_reads, 0u);
    EXPECT_EQ(work().graph_edges, 0u);
    EXPECT_EQ(work().graph_visited, 0u);
  }
  none.spec.labels = std::vector<CollectionId>{things_};
  auto excluded = reached(none, {GqlValue::node(a_)});
  ASSERT_TRUE(excluded) << kernel::debug_string(excluded.error());
  EXPECT_TRUE(excluded->empty());
  none.spec.labels.reset();
  none.spec.min_hops = 1;
  auto at_one = reached(none, {GqlValue::node(a_)});
  ASSERT_TRUE(at_one) << kernel::debug_string(at_one.error());
  EXPECT_TRUE(at_one->empty());
}

TEST_F(ReachTest, LabelsAndTheEndPredicateTestEndsAfterTheWalk) {
  // Labels that exclude every end still walk and charge.
  ReachNode nowhere = reach(1, 3, std::nullopt);
  nowhere.spec.labels = std::vector<CollectionId>{CollectionId{people_.value + 100}};
  auto none = reached(nowhere, {GqlValue::node(a_)});
  ASSERT_TRUE(none) << kernel::debug_string(none.error());
  EXPECT_TRUE(none->empty());
  EXPECT_GT(work().graph_edges, 0u);
  EXPECT_EQ(work().graph_visited, 1u + 3 + 3);

  // Labels keep the ends of their collections in order; the start at 0 hops is one of them.
  ReachNode people = reach(0, 3, std::nullopt);
  people.spec.labels = std::vector<CollectionId>{people_};
  auto kept = reached(people, {GqlValue::node(a_)});
  ASSERT_TRUE(kept) << kernel::debug_string(kept.error());
  EXPECT_EQ(ends(*kept), (std::vector<EntityId>{a_, b_, c_, d_, e_, f_}));

  // The predicate sees the end in its slot; NULL drops an end as FALSE does. The walk is not
  // pruned: e is reached through b though b fails.
  const uint32_t test = host_.add([this](const GqlRow& row, EvalEnv&) -> QResult<GqlValue> {
    const EntityId end = row[1].as_node().id;
    if (end == b_) return gnull();
    return GqlValue::boolean(end != d_);
  });
  ReachNode tested = reach(1, 2, knows_);
  tested.spec.end_predicate = test;
  auto passed = reached(tested, {GqlValue::node(a_)});
  ASSERT_TRUE(passed) << kernel::debug_string(passed.error());
  EXPECT_EQ(ends(*passed), (std::vector<EntityId>{c_, e_}));
  EXPECT_EQ(host_.tests, 4u);
  EXPECT_EQ(budget().current(BudgetResource::BindingRows), 2u);
}

TEST_F(ReachTest, RowsFollowTheInputRowsAndTheStartSlot) {
  // Null gives nothing and no error; each row walks on its own, even with the same start.
  auto rows = reached(reach(1, 1, knows_),
                      {GqlValue::node(c_), gnull(), GqlValue::node(c_), GqlValue::node(a_)});
  ASSERT_TRUE(rows) << kernel::debug_string(rows.error());
  EXPECT_EQ(ends(*rows), (std::vector<EntityId>{a_, d_, a_, d_, b_, c_}));
  std::vector<EntityId> starts;
  for (const GqlRow& row : *rows) starts.push_back(row[0].as_node().id);
  EXPECT_EQ(starts, (std::vector<EntityId>{c_, c_, c_, c_, a_, a_}));
  // The walk's own charge of the start, once per walked row.
  EXPECT_EQ(work().graph_visited, (1u + 2) + (1 + 2) + (1 + 2));

  auto text = reached(reach(1, 1, knows_), {gnull(), gtext("abc")});
  EXPECT_EQ(invalid_input_message(text),
            "a path pattern's start must be a node, not Text(\"abc\")");

  // Without an end slot each end gives one copy of the input row.
  ReachNode unbound = reach(1, 2, knows_);
  unbound.end_slot.reset();
  auto copies = reached(unbound, {GqlValue::node(a_)});
  ASSERT_TRUE(copies) << kernel::debug_string(copies.error());
  ASSERT_EQ(copies->size(), 4u);
  for (const GqlRow& row : *copies)
    EXPECT_TRUE(same_row(row, GqlRow{GqlValue::node(a_), gnull()})) << row_text(row);
}

TEST_F(ReachTest, PendingEndsAreHeldAsQueueEntries) {
  // Two rows of four ends: at most four held at once, none once the rows are out.
  auto rows = reached(reach(1, 2, knows_), {GqlValue::node(a_), GqlValue::node(a_)});
  ASSERT_TRUE(rows) << kernel::debug_string(rows.error());
  EXPECT_EQ(rows->size(), 8u);
  EXPECT_EQ(budget().peak(BudgetResource::QueueEntries), 4u);
  EXPECT_EQ(budget().current(BudgetResource::QueueEntries), 0u);

  // Held across pages: one row per page still counts the ends not taken.
  const ReachNode two = reach(1, 2, knows_);
  op_ = make_reach(rows_source({GqlRow{GqlValue::node(a_), gnull()}}), two);
  GqlRun paged = runner();
  std::vector<uint64_t> held;
  for (int page = 0; page < 4; ++page) {
    ExecCtx& ctx = paged.page();
    auto row = op_->next(ctx);
    ASSERT_TRUE(row && *row);
    held.push_back(paged.budget().current(BudgetResource::QueueEntries));
  }
  EXPECT_EQ(held, (std::vector<uint64_t>{3, 2, 1, 0}));

  // Four ends over a limit of three refuse the row.
  GqlRun limited = runner();
  limited.limits.queue_entries = 3;
  op_ = make_reach(rows_source({GqlRow{GqlValue::node(a_), gnull()}}), two);
  auto refused = limited.run(*op_);
  ASSERT_FALSE(refused);
  expect_budget_refusal(refused.error(), BudgetResource::QueueEntries, 3, 4);
}

TEST_F(ReachTest, ABuiltReachAnswersFromItsPlan) {
  PlanPtr plan = OperatorPlan::make(
      ReachNode{reach(1, 2, knows_).spec,
                let_plan(unit_plan(2), {LetAssignment{0, host_.constant(GqlValue::node(a_))}}),
                uint16_t{1}, 0});
  Result<BuiltOperator> built = build_root(*plan);
  ASSERT_TRUE(built) << invalid_input_message(built);
  GqlRun run = runner();
  auto rows = run.run(*built->op);
  ASSERT_TRUE(rows) << kernel::debug_string(rows.error());
  EXPECT_EQ(ends(*rows), (std::vector<EntityId>{b_, c_, d_, e_}));
}

TEST_F(ReachTest, AnExistsApplyGivesBackTheEndsItLeftPending) {
  // EXISTS over a Reach stops at its first end: the three ends left pending are given back when
  // the inner side closes. A start with no end fails the EXISTS.
  for (const auto& [start, kept] : {std::pair{a_, 1u}, std::pair{t_, 0u}}) {
    PlanPtr plan = exists_apply_plan(
        let_plan(unit_plan(2), {LetAssignment{0, host_.constant(GqlValue::node(start))}}),
        OperatorPlan::make(ReachNode{reach(1, 2, knows_).spec, argument_plan(2), uint16_t{1}, 0}));
    Result<BuiltOperator> built = build_root(*plan);
    ASSERT_TRUE(built) << invalid_input_message(built);
    GqlRun run = runner();
    auto rows = run.run(*built->op);
    ASSERT_TRUE(rows) << kernel::debug_string(rows.error());
    EXPECT_EQ(rows->size(), kept);
    EXPECT_EQ(run.last_holdings(), GqlRun::Holdings{});
  }
}

TEST_F(ReachTest, TheWalkStopsAtTheStatementsInterrupt) {
  // The walk steps the page's meter, which polls the statement's interrupt: raised from the
  // third poll (the first depth's), nothing is read and nothing answered.
  CountingInterrupt interrupt(3);
  GqlBudget page_budget(GqlLimits{}, interrupt);
  ExecCtx ctx{db(), host_, {}, page_budget, 1, std::nullopt, std::nullopt};
  const ReachNode node = reach(1, 2, knows_);
  OperatorPtr op = make_reach(rows_source({GqlRow{GqlValue::node(a_), gnull()}}), node);
  auto row = op->next(ctx);
  ASSERT_FALSE(row);
  EXPECT_EQ(row.error().kind(), QueryError::Kind::Cancelled);
  EXPECT_EQ(page_budget.meter().work().graph_edges, 0u);
  EXPECT_EQ(page_budget.meter().work().graph_visited, 1u);
}

// The bounds the walk enforces, on graphs of their size: a refusal, never a part of the answer.
// Their many edges are written as the link calls store them, record by record: the walk reads
// only the adjacency records, and the link calls would take most of a minute here.
class ReachBoundsTest : public GqlGraphTest {
 protected:
  // The outgoing and incoming records of `edge` under each id of [first_id, end_id), with an
  // empty bag, outgoing records first.
  void put_edge_records(const EdgeKey& edge, uint64_t first_id, uint64_t end_id) {
    const std::vector<uint8_t> empty_bag = *encode_edge_properties(JsonValue::object({}));
    for (uint8_t tag : {kPrimaryEdgeTag, kReverseEdgeTag}) {
      for (uint64_t edge_id = first_id; edge_id < end_id; ++edge_id) {
        PageWalStore* store = *require_writer(db());
        const std::vector<uint8_t>& value =
            tag == kPrimaryEdgeTag ? empty_bag : std::vector<uint8_t>{};
        ASSERT_TRUE(writer_put(*store, edge_record_key(tag, edge, edge_id), value));
        if (++written_ % 131072 == 0) commit();
      }
    }
  }
  uint64_t written_ = 0;
};

TEST_F(ReachBoundsTest, TheVisitedBoundCountsTheStart) {
  // s knows 65,535 things and likes one more: over knows the start and its neighbours are
  // 65,536 nodes, over every type 65,537.
  const EntityId s = node(people_, "s");
  const EdgeKey first = link_nodes(s, "knows", node(things_, "first"));
  const EdgeKey last = link_nodes(s, "likes", node(things_, "last"));
  for (uint64_t sequence = 1; sequence < kReachVisitedBound - 1; ++sequence) {
    EdgeKey edge = first;
    edge.destination = EntityId{things_, last.destination.sequence + sequence};
    put_edge_records(edge, 0, 1);
  }
  commit();
  ReachWalk walk;
  walk.start = s;
  walk.min_hops = 1;
  walk.max_hops = 2;
  walk.edge_type = type_id("knows");
  GqlRun run = runner();
  auto passed = walk_reach(db(), walk, run.page().work.meter());
  ASSERT_TRUE(passed) << kernel::debug_string(passed.error());
  EXPECT_EQ(passed->size(), kReachVisitedBound - 1);
  walk.edge_type.reset();
  auto refused = walk_reach(db(), walk, run.page().work.meter());
  ASSERT_FALSE(refused);
  expect_invalid_input(refused.error(), "BFS visited limit exceeded");
}

TEST_F(ReachBoundsTest, TheEdgeWorkBoundRefusesItsNextRecord) {
  // 500,000 parallel self-loops of s, each read outgoing and incoming, and one edge x->s read
  // incoming: 1,000,001 records. The refusal comes at the last, every read before it charged.
  const EntityId s = node(people_, "s");
  const EntityId x = node(people_, "x");
  const EdgeKey loop = link_nodes(s, "knows", s);
  link_nodes(x, "knows", s);
  put_edge_records(loop, 1, kReachEdgeWorkBound / 2);
  commit();
  ReachWalk walk;
  walk.start = s;
  walk.min_hops = 0;
  walk.max_hops = 1;
  walk.direction = 2;
  GqlRun run = runner();
  BudgetMeter& meter = run.page().work.meter();
  auto refused = walk_reach(db(), walk, meter);
  ASSERT_FALSE(refused);
  expect_invalid_input(refused.error(), "BFS edge work limit exceeded");
  // 500,001 reads outgoing (the last finds the end), then the 500,001 incoming records.
  EXPECT_EQ(meter.work().graph_edges, kReachEdgeWorkBound + 2);
}

}  // namespace reach_test
}  // namespace zorvial::engine::testing
