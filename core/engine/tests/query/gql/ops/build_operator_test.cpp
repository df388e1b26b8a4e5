// build_operator: each shape rule refuses its plan with its exact message, and the plans next to
// each refusal build.
#include "core/engine/src/query/gql/ops/build_operator.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/engine/tests/query/gql/gql_plans.h"

namespace zorvial::engine::testing {
namespace gql_build_operator_test {

class GqlBuildOperatorTest : public GqlOpsTest {};

// A plan, the parameters it binds and the message it fails with ("" when it builds).
struct ShapeCase {
  const char* name;
  // The plan is made by a function because its expressions have to be registered with the
  // fixture's host, which exists only while a test runs. Each call builds a new plan.
  std::function<PlanPtr(FakeHost&)> plan;
  // Position in this list is the parameter's index, so an empty list leaves parameter 0 unbound.
  std::vector<GqlValue> params;
  // Compared as a whole string, so a change of wording in the builder has to be made here too.
  std::string message;
};

// The Argument matches the 4 slots of the outer row, and output slots 0, 1 and 2 are distinct and
// inside it. The one thing left to refuse is the body's width of 2 against 3 output slots.
PlanPtr call_body_of_two(FakeHost& host) {
  return call_apply_plan(
      unit_plan(4), project_plan(argument_plan(4), {host.slot(0), host.slot(1)}, 2), {0, 1, 2});
}

// The offset is absent and the limit reads parameter 0, so a case picks the count through its
// params alone.
PlanPtr limit_parameter() { return page_plan(unit_plan(1), no_count(), parameter_count(0)); }

// The ids are kept in the order given, repeats included. Output slot 0 lies inside the row of 2,
// so the slot rule cannot fire before the rule on repeated ids.
PlanPtr seed_with_collections(std::vector<uint32_t> ids, SeedSource::Kind kind) {
  SeedSource source;
  source.kind = kind;
  std::vector<CollectionId> collections;
  for (uint32_t id : ids) collections.push_back(CollectionId{id});
  source.collections = collections;
  return OperatorPlan::make(SeedNode{source, unit_plan(2), 0});
}

// The row has 3 slots, so from slot 0, the default to slot 1 and an edge in slot 2 are all in
// range. Each caller breaks a single rule on top of that. Types of nullopt mean no list was given,
// which differs from an empty list.
PlanPtr expand_plan(std::optional<uint16_t> edge_slot, std::optional<uint32_t> edge_filter,
                    std::optional<std::vector<EdgeTypeId>> types, uint16_t to_slot = 1) {
  ExpandNode node;
  node.input = unit_plan(3);
  node.from_slot = 0;
  node.to_slot = to_slot;
  node.edge_slot = edge_slot;
  node.hop.edge_filter = edge_filter;
  node.hop.edge_types = std::move(types);
  return OperatorPlan::make(std::move(node));
}

// A Unit under an OptionalApply gets this message and not kUnitLeaf, while a Union under an
// ExistsApply gets the message about Union and Buffered. Which rule speaks first is therefore part
// of what the cases pin.
const std::string kInnerHoldsOnly =
    "the inner side of an OptionalApply or an ExistsApply holds only Argument, Seed, Expand, "
    "Filter, Let, Unnest, PathSearch, Reach, OptionalApply and ExistsApply";
// The upper bound is INT64_MAX. A wrong type, a null, a negative number and an unbound parameter
// all end in this one message, for OFFSET and LIMIT alike.
const std::string kPageCount = "OFFSET and LIMIT take an integer from 0 to 9223372036854775807";
const std::string kUnitLeaf = "a Unit stands only at the leaf of a plan's first part";

// The body operators an OptionalApply refuses and a CALL body takes, over an Argument of 1.
std::vector<std::pair<const char*, std::function<PlanPtr(FakeHost&)>>> body_operators() {
  // Each body reads an Argument of 1 and yields rows of 1 slot, so it fits under a Unit of 1 and
  // fills the single output slot of the CALL cases. No width rule can then hide the rule under
  // test.
  return {
      {"Sort", [](FakeHost& h) { return sort_plan(argument_plan(1), {ascending(h.slot(0))}); }},
      {"Page",
       [](FakeHost&) { return page_plan(argument_plan(1), literal_count(1), literal_count(2)); }},
      {"Project", [](FakeHost& h) { return project_plan(argument_plan(1), {h.slot(0)}, 1); }},
      {"Distinct", [](FakeHost&) { return distinct_plan(argument_plan(1)); }},
  };
}

// Refusals stand beside near neighbours that build, such as a limit bound to -1 beside one bound
// to 0, so a rule that grew too strict would fail here as well as one that grew too loose.
std::vector<ShapeCase> shape_cases() {
  std::vector<ShapeCase> cases = {
      {"call body of 2 into 3 slots",
       call_body_of_two,
       {},
       "a CallApply writes 3 output slots from rows of 2"},
      {"limit bound to a float",
       [](FakeHost&) { return limit_parameter(); },
       {gfloat(2.0)},
       kPageCount},
      {"limit bound to null", [](FakeHost&) { return limit_parameter(); }, {gnull()}, kPageCount},
      {"limit bound to -1", [](FakeHost&) { return limit_parameter(); }, {gint(-1)}, kPageCount},
      {"limit parameter unbound", [](FakeHost&) { return limit_parameter(); }, {}, kPageCount},
      {"offset literal -1",
       [](FakeHost&) { return page_plan(unit_plan(1), literal_count(-1), no_count()); },
       {},
       kPageCount},
      {"limit bound to 0", [](FakeHost&) { return limit_parameter(); }, {gint(0)}, ""},
      {"limit literal 0",
       [](FakeHost&) { return page_plan(unit_plan(1), no_count(), literal_count(0)); },
       {},
       ""},
      {"union inside exists",
       [](FakeHost&) {
         // The Union has a single branch and a matching width, so it is refused for being there at
         // all and not for its shape.
         return exists_apply_plan(unit_plan(1), union_plan(plans(argument_plan(1)), 1));
       },
       {},
       "an apply's inner side holds no Union and no Buffered"},
      {"buffered inside call",
       [](FakeHost&) {
         // The inner Buffered is well formed in itself: a Replay of 1 over a table of 1, under a
         // Union of width 1. Only its place inside an apply is wrong.
         return call_apply_plan(
             unit_plan(1), buffered_plan(argument_plan(1), union_plan(plans(replay_plan(1)), 1)),
             {0});
       },
       {},
       "an apply's inner side holds no Union and no Buffered"},
      {"union inside a buffered branch",
       [](FakeHost&) {
         // The outer Union is the one a Buffered requires. The second one, inside its branch, is
         // what breaks the rule.
         return buffered_plan(unit_plan(1),
                              union_plan(plans(union_plan(plans(replay_plan(1)), 1)), 1));
       },
       {},
       "a branch after NEXT holds no Union and no Buffered"},
      {"unit inside a buffered branch",
       [](FakeHost&) { return buffered_plan(unit_plan(1), union_plan(plans(unit_plan(1)), 1)); },
       {},
       kUnitLeaf},
      {"unit inside a call body",
       [](FakeHost&) { return call_apply_plan(unit_plan(1), unit_plan(1), {0}); },
       {},
       kUnitLeaf},
      {"unit inside an optional apply",
       [](FakeHost&) { return optional_apply_plan(unit_plan(1), unit_plan(1), {}); },
       {},
       kInnerHoldsOnly},
      {"unit under a union of the first part",
       [](FakeHost&) { return union_plan(plans(unit_plan(2), unit_plan(2)), 2); },
       {},
       ""},
      {"argument outside an apply",
       [](FakeHost&) { return filter_plan(argument_plan(1), 0); },
       {},
       "an Argument stands only at the leaf of an apply's inner side"},
      {"argument in a buffered branch",
       [](FakeHost&) {
         // A branch after NEXT takes its rows from a Replay. An Argument needs an enclosing apply
         // to lend it a row, and a Buffered does not count as one.
         return buffered_plan(unit_plan(1), union_plan(plans(argument_plan(1)), 1));
       },
       {},
       "an Argument stands only at the leaf of an apply's inner side"},
      {"argument of 3 under rows of 4",
       [](FakeHost&) { return optional_apply_plan(unit_plan(4), argument_plan(3), {}); },
       {},
       "an Argument of 3 slots under an apply whose input rows have 4"},
      {"replay inside a call body",
       [](FakeHost&) { return call_apply_plan(unit_plan(1), replay_plan(1), {0}); },
       {},
       "a Replay stands only at the leaf of a branch under a Buffered"},
      {"replay in the first part",
       [](FakeHost&) { return replay_plan(1); },
       {},
       "a Replay stands only at the leaf of a branch under a Buffered"},
      {"replay of 2 over a table of 1",
       [](FakeHost&) { return buffered_plan(unit_plan(1), union_plan(plans(replay_plan(2)), 2)); },
       {},
       "a Replay of 2 slots over an incoming table of 1"},
      {"buffered over a filter",
       [](FakeHost&) { return buffered_plan(unit_plan(1), filter_plan(replay_plan(1), 0)); },
       {},
       "a Buffered stands over a Union"},
      {"union branch of another width",
       [](FakeHost&) { return union_plan(plans(unit_plan(2), unit_plan(3)), 2); },
       {},
       "a union branch gives rows of 3 slots, not 2"},
      {"project of 4 columns into 3",
       [](FakeHost& h) {
         // The rule counts columns and does not look at what they read, so slot 0 four times is
         // still 4 columns for a row of 3.
         return project_plan(unit_plan(1), {h.slot(0), h.slot(0), h.slot(0), h.slot(0)}, 3);
       },
       {},
       "a projection has more columns than its row"},
      {"project of 4 columns into 5",
       [](FakeHost& h) {
         // Spare width is allowed: 4 columns in a row of 5 build, and
         // ProjectWiderThanItsColumnsLeavesNull checks what the fifth slot holds.
         return project_plan(unit_plan(1), {h.slot(0), h.slot(0), h.slot(0), h.slot(0)}, 5);
       },
       {},
       ""},
      {"aggregate of 3 columns into 2",
       [](FakeHost& h) {
         AggregateNode node;
         node.input = unit_plan(1);
         node.keys = {h.slot(0), h.slot(0)};
         // One default aggregate is enough because only the count matters: 2 keys plus 1 aggregate
         // make 3 columns, one more than the width of 2.
         node.aggregates.resize(1);
         node.width = 2;
         return OperatorPlan::make(std::move(node));
       },
       {},
       "an aggregate has more columns than its row"},
      {"let into slot 7 of 5",
       [](FakeHost& h) {
         // Slot 1 is in range and comes first, so the check has to go on past the first item to
         // find slot 7.
         return let_plan(unit_plan(5), {{1, h.slot(0)}, {7, h.slot(0)}});
       },
       {},
       "slot 7 is outside a row of 5 slots"},
      {"optional null slot 2 of 2",
       [](FakeHost&) {
         // A row of 2 has slots 0 and 1. Null slot 1 passes and slot 2, the first one past the
         // end, is the one named.
         return optional_apply_plan(unit_plan(2), argument_plan(2), {1, 2});
       },
       {},
       "slot 2 is outside a row of 2 slots"},
      {"exists slot 3 of 3",
       [](FakeHost&) {
         // The slot that would receive the answer is checked like any written slot: 3 is one past
         // the last slot of a row of 3.
         return exists_apply_plan(unit_plan(3), argument_plan(3),
                                  ExistsMode{ExistsMode::Kind::ExistsSlot, true, 3});
       },
       {},
       "slot 3 is outside a row of 3 slots"},
      {"call output slot 5 of 2",
       [](FakeHost& h) {
         // One column for one output slot keeps the body's width right, so the refusal comes from
         // slot 5 and not from the width rule.
         return call_apply_plan(unit_plan(2), project_plan(argument_plan(2), {h.slot(0)}, 1), {5});
       },
       {},
       "slot 5 is outside a row of 2 slots"},
      {"call output slot named twice",
       [](FakeHost& h) {
         // The two uses of slot 2 are apart in the list, so comparing neighbours in the order
         // given would miss them. The body is 3 wide and every slot is in range, which leaves the
         // repeat as the only cause.
         return call_apply_plan(
             unit_plan(3), project_plan(argument_plan(3), {h.slot(0), h.slot(1), h.slot(2)}, 3),
             {2, 0, 2});
       },
       {},
       "a CallApply names an output slot twice"},
      {"key seed naming a collection twice",
       [](FakeHost&) {
         // Collection 4 is repeated with 2 between, so the repeat must be found wherever it
         // stands.
         return seed_with_collections({4, 2, 4}, SeedSource::Kind::Key);
       },
       {},
       "a label or edge type is named twice"},
      {"scan seed naming a collection twice",
       [](FakeHost&) {
         // The same rule holds for a Scan seed, here with the repeats side by side.
         return seed_with_collections({3, 3}, SeedSource::Kind::Scan);
       },
       {},
       "a label or edge type is named twice"},
      {"seed into slot 2 of 2",
       [](FakeHost&) {
         // The last member of SeedNode is the slot the seed writes. With a single collection there
         // is no repeat to refuse, only slot 2 in a row of 2.
         SeedSource source;
         source.collections = std::vector<CollectionId>{CollectionId{1}};
         return OperatorPlan::make(SeedNode{source, unit_plan(2), 2});
       },
       {},
       "slot 2 is outside a row of 2 slots"},
      {"bound seed from slot 4 of 2",
       [](FakeHost&) {
         // A Bound seed also reads a slot. The written slot 0 is valid, so the message naming slot
         // 4 shows that source_slot is checked too.
         SeedSource source;
         source.kind = SeedSource::Kind::Bound;
         source.source_slot = 4;
         return OperatorPlan::make(SeedNode{source, unit_plan(2), 0});
       },
       {},
       "slot 4 is outside a row of 2 slots"},
      {"expand to slot 3 of 3",
       [](FakeHost&) { return expand_plan(2, std::nullopt, std::nullopt, 3); },
       {},
       "slot 3 is outside a row of 3 slots"},
      {"edge predicate without an edge slot",
       [](FakeHost&) { return expand_plan(std::nullopt, 0, std::nullopt); },
       {},
       "an edge predicate needs the edge in a slot"},
      {"edge type named twice",
       [](FakeHost&) {
         // Type 7 comes back after 8, so this repeat is not between neighbours either. The message
         // is the one used for collections.
         return expand_plan(2, std::nullopt,
                            std::vector<EdgeTypeId>{EdgeTypeId{7}, EdgeTypeId{8}, EdgeTypeId{7}});
       },
       {},
       "a label or edge type is named twice"},
  };
  // Each of the four bodies adds three cases, twelve in all. The lambdas run after this loop and
  // its temporary list are gone, so each one captures its own copy of the body.
  for (auto& [kind, body] : body_operators()) {
    cases.push_back(
        {kind,
         [body = body](FakeHost& h) { return optional_apply_plan(unit_plan(1), body(h), {}); },
         {},
         kInnerHoldsOnly});
    cases.push_back(
        {kind,
         [body = body](FakeHost& h) { return exists_apply_plan(unit_plan(1), body(h)); },
         {},
         kInnerHoldsOnly});
    // The same four bodies build under a CallApply, which shows that the refusals above belong to
    // the kind of apply and not to the body.
    cases.push_back(
        {kind,
         [body = body](FakeHost& h) { return call_apply_plan(unit_plan(1), body(h), {0}); },
         {},
         ""});
  }
  return cases;
}

TEST_F(GqlBuildOperatorTest, EachShapeRuleRefusesWithItsMessage) {
  for (const ShapeCase& c : shape_cases()) {
    // The plan is held in a local so that it outlives the build, which takes it by reference.
    PlanPtr plan = c.plan(host_);
    Result<BuiltOperator> built = build_root(*plan, c.params);
    if (c.message.empty())
      EXPECT_TRUE(built.has_value()) << c.name << ": " << invalid_input_message(built);
    else
      EXPECT_EQ(invalid_input_message(built), c.message) << c.name;
  }
}

// Both nodes are in the list of operators an apply may hold, yet building either one fails. Only
// the error kind is checked, not the text.
TEST_F(GqlBuildOperatorTest, PathSearchAndReachAreRefusedAsNotBuilt) {
  for (const PlanPtr& plan :
       plans(OperatorPlan::make(PathSearchNode{{}, 0, 0, unit_plan(1), 0}),
             OperatorPlan::make(ReachNode{{}, unit_plan(1), std::nullopt, 0}))) {
    Result<BuiltOperator> built = build_root(*plan);
    ASSERT_FALSE(built.has_value());
    EXPECT_EQ(built.error().kind(), Error::Kind::InvalidInput);
  }
}

TEST_F(GqlBuildOperatorTest, WidthsFollowTheNodes) {
  // Project and Union yield their node's width, an apply its outer rows', a Buffered its Union's.
  PlanPtr buffered = buffered_plan(
      unit_plan(2), union_plan(plans(project_plan(replay_plan(2), {host_.slot(0)}, 4)), 4));
  // The body is 1 wide and writes into slot 2 of the outer row, so the result keeps the outer
  // width of 3.
  PlanPtr call =
      call_apply_plan(unit_plan(3), project_plan(argument_plan(3), {host_.slot(0)}, 1), {2});
  // Page and Sort have no width of their own, so the 6 of the Unit passes up through both.
  PlanPtr page = page_plan(sort_plan(unit_plan(6), {}), literal_count(1), literal_count(1));
  // The entries hold raw pointers, so the plans above must stay alive until the loop has ended.
  struct {
    const OperatorPlan* plan;
    uint16_t width;
  } expected[] = {{buffered.get(), 4}, {call.get(), 3}, {page.get(), 6}};
  for (const auto& e : expected) {
    Result<BuiltOperator> built = build_root(*e.plan);
    ASSERT_TRUE(built.has_value()) << invalid_input_message(built);
    EXPECT_EQ(built->width, e.width);
  }
}

TEST_F(GqlBuildOperatorTest, ProjectWiderThanItsColumnsLeavesNull) {
  // The Unit gives a single row and the columns are constants, so the output is one row: 1, 2, 3,
  // 4 and a null in the slot no column fills.
  PlanPtr plan = project_plan(unit_plan(1),
                              {host_.constant(gint(1)), host_.constant(gint(2)),
                               host_.constant(gint(3)), host_.constant(gint(4))},
                              5);
  BuiltOperator built = build_root(*plan).value();
  GqlRun run(db(), host_);
  auto rows = run.run(*built.op);
  ASSERT_TRUE(rows.has_value());
  EXPECT_TRUE(rows_equal(*rows, {row_of({gint(1), gint(2), gint(3), gint(4), gnull()})}));
}

TEST(GqlBuildOperatorSupport, DistinctIdsAndAdjacentDuplicates) {
  struct {
    std::vector<uint64_t> ids;
    // An empty list and a single id count as distinct. In {9, 1, 9} the repeats are apart and
    // still have to be found.
    bool distinct;
  } id_cases[] = {{{}, true}, {{5}, true}, {{3, 1, 2}, true}, {{9, 1, 9}, false}, {{2, 2}, false}};
  for (const auto& c : id_cases) {
    Result<void> checked = check_distinct_ids(c.ids);
    EXPECT_EQ(checked.has_value(), c.distinct);
    if (!c.distinct) {
      EXPECT_EQ(checked.error().message(), "a label or edge type is named twice");
    }
  }
  // This helper looks at neighbours only, so the caller has to bring equal ids together first, for
  // instance by sorting. The lists here are already in order, and an empty one has no duplicate.
  EXPECT_FALSE(has_adjacent_duplicate(std::vector<uint16_t>{0, 1, 2}));
  EXPECT_TRUE(has_adjacent_duplicate(std::vector<uint16_t>{0, 4, 4}));
  EXPECT_FALSE(has_adjacent_duplicate(std::vector<uint16_t>{}));
  // The width comes first and the slot second. In a row of 5 the last valid slot is 4, which the
  // next check accepts.
  EXPECT_EQ(check_slot_in_row(5, 7).error().message(), "slot 7 is outside a row of 5 slots");
  EXPECT_TRUE(check_slot_in_row(5, 4).has_value());
}

TEST(GqlBuildOperatorSupport, PageCounts) {
  // Indexes 0 to 4 are bound, so parameter 5 in the cases is the first unbound one. The Float 3.0
  // and the Text "3" are refused even though they look like whole numbers: the kind has to be Int.
  std::vector<GqlValue> params = {gint(0), gint(INT64_MAX), gint(-5), gfloat(3.0), gtext("3")};
  struct {
    CountSource source;
    // Without a value the case expects a refusal. Zero is a valid count, so it could not serve as
    // the mark for that.
    std::optional<uint64_t> count;
  } cases[] = {
      {literal_count(0), 0},
      {literal_count(INT64_MAX), INT64_MAX},
      {literal_count(-1), std::nullopt},
      {parameter_count(0), 0},
      {parameter_count(1), INT64_MAX},
      {parameter_count(2), std::nullopt},
      {parameter_count(3), std::nullopt},
      {parameter_count(4), std::nullopt},
      {parameter_count(5), std::nullopt},
  };
  for (const auto& c : cases) {
    Result<uint64_t> count = resolve_page_count(c.source, params);
    if (c.count) {
      EXPECT_EQ(count.value(), *c.count);
    } else {
      ASSERT_FALSE(count.has_value());
      EXPECT_EQ(count.error().message(), kPageCount);
    }
  }
}

}  // namespace gql_build_operator_test
}  // namespace zorvial::engine::testing
