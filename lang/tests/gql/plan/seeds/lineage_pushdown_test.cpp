// Predicates moved into seeds through the slot lineage: what moves, the texts and charges the
// seed gains, and every step or seed that keeps a conjunct where it was written.
#include "lang/src/gql/plan/seeds/lineage_pushdown.h"

#include <string>
#include <vector>

#include "lang/src/gql/plan/seeds/lineage_records.h"
#include "lang/tests/gql/plan/seeds/lineage_fixture.h"

namespace zorvial::lang {
namespace gql_lineage_pushdown_test {

class GqlLineagePushdownTest : public testing::LineageFixture {
 protected:
  // A scan seed of `slot` over `collections`, its node standing for itself under `lineage`.
  void scan_seed(uint16_t slot, uint32_t lineage, std::vector<engine::CollectionId> collections) {
    SeedStep seed;
    seed.slot = slot;
    seed.collections = CollectionSet{std::move(collections), "person"};
    seed.source = SeedStep::Source::Scan;
    seed.lineage = lineage;
    state().plan.steps.push_back(PlanStep{seed});
    lineage_set(state().lineage, slot, LineageRecord{0, gql_slot(slot), lineage});
    state().bound_slots.push_back(slot);
  }
  void push_step(PlanStep step) { state().plan.steps.push_back(std::move(step)); }

  SeedStep& seed_at(size_t index) { return std::get<SeedStep>(state().plan.steps.at(index).step); }

  // The seed's EXPLAIN pairs and charges: "index: text; ... | charges", or "scan".
  std::string seed_text(size_t index) {
    const SeedStep& seed = seed_at(index);
    const auto* description = std::get_if<SeedStep::IndexDescription>(&seed.description);
    if (!description) return "scan";
    EXPECT_EQ(seed.source, SeedStep::Source::Index);
    std::string out;
    for (const auto& entry : description->entries) out += entry.index + ": " + entry.text + "; ";
    return out + "| " + description->charges;
  }

  // The Filter steps' texts and placements after `from`.
  std::vector<std::string> filters() {
    std::vector<std::string> out;
    for (const PlanStep& step : state().plan.steps) {
      if (const auto* filter = std::get_if<FilterStep>(&step.step)) {
        out.push_back(state().plan.expr_texts.at(filter->predicate) + " @" +
                      std::string(filter_placement_text(filter->placement)));
      }
    }
    return out;
  }

  QlResult<void> push_filter(GqlExpr predicate) {
    return push_predicate_into_seeds(state(), std::move(predicate),
                                     FilterPlacement::FilterStatement, "FILTER");
  }
};

TEST_F(GqlLineagePushdownTest, FilterConjunctsMoveIntoTheSeed) {
  scan_seed(p_, 7, {person_});
  push_step(PlanStep{ExpandStep{}});
  GqlExpr predicate = gql_and(gql_and(cmp(prop(p_, "age"), 4, num(30)), text_match(p_)),
                              cmp(prop(p_, "name"), 0, text("x")));
  ASSERT_TRUE(push_filter(predicate));
  EXPECT_EQ(seed_text(0),
            "person_age: (p.age > 30) -- moved from FILTER by lineage; person_bio: " +
                text_of(text_match(p_)) +
                " -- moved from FILTER by lineage; | scalar_postings, text_postings, text_tokens");
  const auto& spec = std::get<IndexedSeed>(state().plan.seeds.at(seed_at(0).argument));
  EXPECT_EQ(spec.collection, person_);
  ASSERT_EQ(spec.ops.size(), 2u);
  const auto& scalar = std::get<SeedIndexOp::Scalar>(spec.ops[0].op);
  EXPECT_EQ(scalar.property, "age");
  EXPECT_EQ(scalar.op, 4);
  EXPECT_EQ(scalar.index.name, "person_age");
  EXPECT_EQ(filters(), std::vector<std::string>{
                           "(p.name = 'x') @" +
                           std::string(filter_placement_text(FilterPlacement::FilterStatement))});

  // A second scalar conjunct leaves the charges as they are; a mirrored one is mirrored.
  ASSERT_TRUE(push_filter(cmp(num(1), 0, prop(p_, "zip"))));
  EXPECT_EQ(seed_text(0),
            "person_age: (p.age > 30) -- moved from FILTER by lineage; person_bio: " +
                text_of(text_match(p_)) +
                " -- moved from FILTER by lineage; person_zip: (1 = p.zip) -- moved from FILTER "
                "by lineage; | scalar_postings, text_postings, text_tokens");
  EXPECT_EQ(filters().size(), 1u);
}

TEST_F(GqlLineagePushdownTest, ConjunctsThatStay) {
  struct Case {
    const char* name;
    GqlExpr predicate;
  };
  const std::vector<Case> cases = {
      {"a key comparison", cmp(prop(p_, "_key"), 0, text("a"))},
      {"no index", cmp(prop(p_, "name"), 0, text("x"))},
      {"not equal", cmp(prop(p_, "age"), 1, num(3))},
      {"a slot without lineage", cmp(prop(v_, "age"), 4, num(3))},
      {"two nodes", cmp(prop(p_, "age"), 4, prop(c_, "zip"))},
      // The value side reads the seeded node itself: no value exists before the seed.
      {"the node on both sides", cmp(prop(p_, "age"), 5, prop(p_, "age"))},
      {"two properties of the node", cmp(prop(p_, "zip"), 0, prop(p_, "age"))},
      {"a constant", cmp(num(1), 0, num(1))},
      {"a disjunction",
       GqlExpr{GqlExpr::Or{cmp(prop(p_, "age"), 4, num(30)), cmp(prop(p_, "age"), 2, num(3))}}},
      {"a bm25 score", text_match(p_, true)},
  };
  scan_seed(p_, 0, {person_});
  scan_seed(c_, 1, {city_});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t before = state().plan.steps.size();
    ASSERT_TRUE(push_filter(c.predicate));
    ASSERT_EQ(state().plan.steps.size(), before + 1);
    EXPECT_TRUE(std::holds_alternative<FilterStep>(state().plan.steps.back().step));
    EXPECT_EQ(seed_text(0), "scan");
  }
}

TEST_F(GqlLineagePushdownTest, StepsAfterTheSeedDecide) {
  auto stage_op = [](auto op) { return PlanStep{StageOp{std::move(op)}}; };
  struct Case {
    const char* name;
    PlanStep later;
    bool moves;
  };
  PathSearchStep every;
  PathSearchStep any;
  any.selector = 3;
  std::vector<Case> cases;
  cases.push_back({"Expand", PlanStep{ExpandStep{}}, true});
  cases.push_back({"Filter", PlanStep{FilterStep{}}, true});
  cases.push_back({"Project", PlanStep{ProjectStep{}}, true});
  cases.push_back({"OptionalApply", PlanStep{OptionalApplyStep{}}, true});
  cases.push_back({"ExistsApply", PlanStep{ExistsApplyStep{}}, true});
  cases.push_back({"Let", stage_op(StageOp::Let{}), true});
  cases.push_back({"Unnest", stage_op(StageOp::Unnest{}), true});
  cases.push_back({"every path", PlanStep{every}, true});
  cases.push_back({"ANY", PlanStep{any}, false});
  cases.push_back({"Reach", PlanStep{ReachStep{}}, false});
  cases.push_back({"CallApply", PlanStep{CallApplyStep{}}, false});
  cases.push_back({"Union", PlanStep{UnionStep{}}, false});
  cases.push_back({"Aggregate", stage_op(StageOp::Aggregate{}), false});
  cases.push_back({"Distinct", stage_op(StageOp::Distinct{}), false});
  cases.push_back({"Sort", stage_op(StageOp::Sort{}), false});
  cases.push_back({"Page", stage_op(StageOp::Page{}), false});
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    state().plan.steps.clear();
    state().plan.seeds.clear();
    scan_seed(p_, 0, {person_});
    push_step(PlanStep{ExpandStep{}});
    push_step(std::move(c.later));
    ASSERT_TRUE(push_filter(cmp(prop(p_, "age"), 4, num(30))));
    EXPECT_EQ(seed_text(0) != "scan", c.moves);
    EXPECT_EQ(state().plan.steps.size(), c.moves ? 3u : 4u);  // a Filter only when it stays
    EXPECT_EQ(steps_allow_seed_order(std::span<const PlanStep>(state().plan.steps).subspan(1, 2)),
              c.moves);
  }
}

TEST_F(GqlLineagePushdownTest, OnlyTopLevelSeedsOfOneCollection) {
  // A seed inside an OPTIONAL MATCH's apply is never searched: moving the conjunct there would
  // NULL-extend a row the FILTER drops.
  scan_seed(c_, 0, {city_});
  SeedStep inner;
  inner.slot = p_;
  inner.collections = CollectionSet{std::vector<engine::CollectionId>{person_}, "person"};
  inner.lineage = 1;
  OptionalApplyStep optional;
  optional.inner.push_back(PlanStep{inner});
  push_step(PlanStep{std::move(optional)});
  lineage_set(state().lineage, p_, LineageRecord{0, gql_slot(p_), 1});
  ASSERT_TRUE(push_filter(cmp(prop(p_, "age"), 4, num(30))));
  EXPECT_EQ(filters().size(), 1u);
  EXPECT_TRUE(std::get<OptionalApplyStep>(state().plan.steps.at(1).step).inner.size() == 1 &&
              state().plan.seeds.empty());

  // Inside a body the body's own seeds are searched, not the plan's.
  std::vector<PlanStep> body;
  state().steps = &body;
  ASSERT_TRUE(push_filter(cmp(prop(c_, "zip"), 4, num(3))));
  EXPECT_EQ(body.size(), 1u);
  EXPECT_EQ(seed_text(0), "scan");
  state().steps = &state().plan.steps;

  // A seed over two collections, a key lookup and a vector seed keep their filters.
  state().plan.steps.clear();
  scan_seed(pc_, 2, {person_, city_});
  ASSERT_TRUE(push_filter(cmp(prop(pc_, "age"), 4, num(30))));
  EXPECT_EQ(seed_text(0), "scan");
  seed_at(0).source = SeedStep::Source::KeyLookup;
  seed_at(0).collections.ids = std::vector<engine::CollectionId>{person_};
  ASSERT_TRUE(push_filter(cmp(prop(pc_, "age"), 4, num(30))));
  seed_at(0).source = SeedStep::Source::Index;
  seed_at(0).argument =
      push_seed_spec(state().plan, VectorSeed{person_, {}, {}, {}, param(0), 3, 0});
  ASSERT_TRUE(push_filter(cmp(prop(pc_, "age"), 4, num(30))));
  EXPECT_TRUE(std::get<VectorSeed>(state().plan.seeds.back()).ops.empty());
  EXPECT_EQ(filters().size(), 3u);
}

TEST_F(GqlLineagePushdownTest, OuterWhereThroughAReturnedColumn) {
  // Stage 1: MATCH (p:person) RETURN p.age AS a; the outer SELECT's `a` stands for p.age.
  GqlStage first{state().scope, {"a"}, 0, false};
  scan_seed(p_, 0, {person_});
  push_step(PlanStep{ProjectStep{{state().add_expr(prop(p_, "age"))}, 1}});
  state().plan.stages.push_back(std::move(first));
  state().step_base = state().plan.steps.size();
  state().scope = Scope(&db());
  auto a = state().scope.bind(
      Slot{engine::GqlType(engine::GqlType::Kind::Int), "a", SlotOrigin::pattern(0, 0), false});
  ASSERT_TRUE(a);
  state().lineage.clear();
  lineage_set(state().lineage, *a, LineageRecord{0, prop(p_, "age"), 0});

  auto outer = [&](GqlExpr predicate) {
    return push_predicate_into_seeds(state(), std::move(predicate), FilterPlacement::OuterWhere,
                                     "the outer WHERE");
  };
  ASSERT_TRUE(outer(cmp(gql_slot(*a), 4, num(30))));
  EXPECT_EQ(seed_text(0),
            "person_age: (p.age > 30) -- moved from the outer WHERE by lineage; | "
            "scalar_postings");
  EXPECT_TRUE(filters().empty());

  // With a LIMIT in that RETURN, a Page follows the seed: the conjunct filters the relation.
  state().plan.steps.push_back(PlanStep{StageOp{StageOp::Page{}}});
  ASSERT_TRUE(outer(cmp(gql_slot(*a), 2, num(40))));
  EXPECT_EQ(filters(), std::vector<std::string>{"(a < 40) @" + std::string(filter_placement_text(
                                                                   FilterPlacement::OuterWhere))});
}

TEST_F(GqlLineagePushdownTest, LineageAndSlotReferences) {
  std::vector<LineageRecord> lineage;
  lineage_set(lineage, 1, LineageRecord{9, gql_slot(1), 4});
  lineage_set(lineage, 2, LineageRecord{0, gql_slot(1), 4});
  lineage_set(lineage, 1, LineageRecord{0, prop(2, "x"), 5});
  ASSERT_EQ(lineage.size(), 2u);
  EXPECT_EQ(lineage[0].slot, 2);
  EXPECT_EQ(lineage[1].slot, 1);
  EXPECT_EQ(lineage[1].lineage, 5u);

  auto ids = slot_ref_exprs(state(), 1, 3);
  ASSERT_EQ(ids.size(), 2u);
  EXPECT_EQ(state().plan.expr_texts.at(ids[0]), "c");
  EXPECT_EQ(state().plan.expr_texts.at(ids[1]), "pc");
  EXPECT_TRUE(slot_ref_exprs(state(), 2, 2).empty());
}

}  // namespace gql_lineage_pushdown_test
}  // namespace zorvial::lang
