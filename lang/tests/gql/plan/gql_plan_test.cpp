// The plan model's walks: which steps a flattening visits, where an unresolved edge-type name is
// found, and how an edge-type list resolves at open against a real dictionary.
#include "lang/src/gql/plan/gql_plan.h"

#include <string>
#include <vector>

#include "core/engine/src/index/graph/graph_dictionary.h"
#include "lang/tests/gql/plan/plan_fixture.h"

namespace zorvial::lang {

namespace gql_plan_model_test {

// The predicate id serves as a label by which the flattening test recognises the step; no
// expression stands behind it.
PlanStep filter(ExprId id) { return PlanStep{FilterStep{id, FilterPlacement::AfterPattern}}; }

EdgeTypeRef by_id(engine::EdgeTypeId id) { return EdgeTypeRef{EdgeTypeRef::Id{id}}; }
EdgeTypeRef by_id(uint64_t id) { return by_id(engine::EdgeTypeId{id}); }
EdgeTypeRef by_name(std::string name) { return EdgeTypeRef{EdgeTypeRef::Name{std::move(name)}}; }

// The optional matters: `std::nullopt` stands for any type, while an empty vector is a list that
// matches nothing.
PlanStep expand(std::optional<std::vector<EdgeTypeRef>> types) {
  ExpandStep step;
  step.edge_types = std::move(types);
  return PlanStep{std::move(step)};
}

// Counterpart of `expand` for the other step here that carries an edge-type list, so that the
// search for names is tested on both.
PlanStep reach(std::optional<std::vector<EdgeTypeRef>> types) {
  ReachStep step;
  step.edge_types = std::move(types);
  return PlanStep{std::move(step)};
}

PlanStep optional_apply(std::vector<PlanStep> inner) {
  return PlanStep{OptionalApplyStep{std::move(inner), {}}};
}
PlanStep exists_apply(std::vector<PlanStep> inner) {
  return PlanStep{ExistsApplyStep{std::move(inner), std::nullopt, false}};
}
PlanStep call_apply(std::vector<PlanStep> inner) {
  return PlanStep{CallApplyStep{std::move(inner), {}, {}}};
}
// Each inner vector becomes the steps of one branch, in the order given; the other fields of the
// branch keep their defaults.
PlanStep union_of(std::vector<std::vector<PlanStep>> branches) {
  UnionStep step;
  for (auto& steps : branches) {
    UnionBranch branch;
    branch.steps = std::move(steps);
    step.branches.push_back(std::move(branch));
  }
  return PlanStep{std::move(step)};
}

// The filter ids of a flattening, with -1 for every other step.
std::vector<int> filter_ids(const std::vector<const PlanStep*>& steps) {
  std::vector<int> out;
  for (const PlanStep* step : steps) {
    const auto* f = std::get_if<FilterStep>(&step->step);
    out.push_back(f ? static_cast<int>(f->predicate) : -1);
  }
  return out;
}

// The order is depth first, with a step placed before what it contains. Filter 0 is followed by
// the OptionalApply (-1), 1, the ExistsApply (-1), 2, 3 and 4, then the call, the union and the
// empty ExistsApply (-1 each), and last 8. The call and the union are listed themselves, but their
// filters 5, 6 and 7 are not.
TEST(GqlPlanModel, FlattenEntersOptionalAndExistsAtAnyDepthButNotCallsOrUnions) {
  std::vector<PlanStep> steps;
  steps.push_back(filter(0));
  steps.push_back(optional_apply({filter(1), exists_apply({filter(2), filter(3)}), filter(4)}));
  steps.push_back(call_apply({filter(5)}));
  steps.push_back(union_of({{filter(6)}, {filter(7)}}));
  steps.push_back(exists_apply({}));
  steps.push_back(filter(8));
  // The result holds pointers into `steps`, so that vector must stay alive and must not grow while
  // `flat` is in use.
  const std::vector<const PlanStep*> flat = flatten_steps(steps);
  EXPECT_EQ(filter_ids(flat), (std::vector<int>{0, -1, 1, -1, 2, 3, 4, -1, -1, -1, 8}));
  // The references are to the steps themselves, not to copies.
  ASSERT_EQ(flat.size(), 11u);
  EXPECT_EQ(flat[0], &steps[0]);
  EXPECT_EQ(flat[1], &steps[1]);
  // Entry 4 is filter 2: the first inner step of the ExistsApply, which is itself the second inner
  // step of the OptionalApply.
  EXPECT_EQ(flat[4],
            &std::get<ExistsApplyStep>(std::get<OptionalApplyStep>(steps[1].step).inner[1].step)
                 .inner[0]);
  EXPECT_EQ(flat[10], &steps[5]);
  EXPECT_TRUE(flatten_steps({}).empty());
}

// Unlike the flattening, this search also enters CALL bodies and the branches of a union, so it
// can't be built on `flatten_steps` alone. One name is enough to make the answer true, even when
// the list holds ids as well.
TEST(GqlPlanModel, AnUnresolvedEdgeTypeIsFoundAtAnyDepth) {
  const std::vector<EdgeTypeRef> ids = {by_id(uint64_t{1}), by_id(uint64_t{2})};
  const std::vector<EdgeTypeRef> named = {by_id(uint64_t{1}), by_name("t")};
  struct Case {
    const char* what;
    std::vector<PlanStep> steps;
    bool expected;
  };
  std::vector<Case> cases;
  cases.push_back({"no step", {}, false});
  cases.push_back({"any type", {expand(std::nullopt), reach(std::nullopt)}, false});
  cases.push_back({"ids only", {expand(ids), reach(ids)}, false});
  cases.push_back({"an empty list", {expand(std::vector<EdgeTypeRef>{})}, false});
  cases.push_back({"a named Expand", {filter(0), expand(named)}, true});
  cases.push_back({"a named Reach", {reach(named)}, true});
  {
    std::vector<PlanStep> s;
    s.push_back(optional_apply({exists_apply({expand(ids), reach(named)})}));
    cases.push_back({"inside an ExistsApply inside an OptionalApply", std::move(s), true});
  }
  {
    std::vector<PlanStep> s;
    s.push_back(call_apply({optional_apply({expand(named)})}));
    cases.push_back({"inside an OptionalApply of a CALL body", std::move(s), true});
  }
  {
    std::vector<PlanStep> s;
    s.push_back(union_of({{expand(ids)}, {filter(1), call_apply({reach(named)})}}));
    cases.push_back({"in a CALL of a union's second branch", std::move(s), true});
  }
  {
    std::vector<PlanStep> s;
    s.push_back(union_of({{expand(ids)}, {call_apply({reach(ids)})}}));
    s.push_back(call_apply({exists_apply({expand(std::nullopt)})}));
    cases.push_back({"ids everywhere", std::move(s), false});
  }
  // An EXPECT lets the loop go on, so one run reports all cases that differ, each by its `what`.
  for (const Case& c : cases) EXPECT_EQ(names_unresolved_edge_types(c.steps), c.expected) << c.what;
}

// The index given back is the size of `plan.seeds` before the push: 0 for the first spec, 1 for
// the second. Indexed and vector seeds share this one numbering.
TEST(GqlPlanModel, PushSeedSpecAnswersEachSpecsIndex) {
  GqlPlan plan;
  EXPECT_EQ(push_seed_spec(plan, IndexedSeed{}), 0u);
  EXPECT_EQ(push_seed_spec(plan, VectorSeed{}), 1u);
  EXPECT_EQ(plan.seeds.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<VectorSeed>(plan.seeds[1]));
}

class GqlPlanEdgeTypes : public testing::PlanFixture {
 protected:
  // An unknown name marks the test as failed and gives a default id, so the caller can carry on
  // without dereferencing an empty result.
  engine::EdgeTypeId type(const std::string& name) {
    auto found = engine::lookup_edge_type(db(), name);
    EXPECT_TRUE(found && *found) << name;
    return found && *found ? **found : engine::EdgeTypeId{};
  }
};

// Resolving keeps "any type" and "no type" apart: an absent list stays absent, while a list whose
// names are all unknown becomes empty. If the latter turned into an absent list, a hop over a type
// without edges would match all edges.
TEST_F(GqlPlanEdgeTypes, ListsResolveToDistinctIdsInFirstSeenOrder) {
  const engine::EdgeTypeId knows = type("knows");
  const engine::EdgeTypeId lives = type("lives_in");
  // Two different ids are needed, or the cases on order and repeats below would prove nothing.
  ASSERT_NE(knows, lives);
  using Ids = std::vector<engine::EdgeTypeId>;
  struct Case {
    const char* what;
    std::optional<std::vector<EdgeTypeRef>> types;
    std::optional<Ids> expected;
  };
  // In the mixed case `lives_in` gives the first id, `nope` is dropped, the id of `knows` comes
  // second, and the last two entries repeat ids already present, which leaves lives, knows.
  // `Knows` is not found because names are case-sensitive. Id 4000 comes back as it is, without
  // being looked up.
  const Case cases[] = {
      {"none stays any type", std::nullopt, std::nullopt},
      {"an empty list matches nothing", std::vector<EdgeTypeRef>{}, Ids{}},
      {"a name twice", std::vector<EdgeTypeRef>{by_name("knows"), by_name("knows")}, Ids{knows}},
      {"names none of which exists",
       std::vector<EdgeTypeRef>{by_name("nope"), by_name("Knows"), by_name("also_nope")}, Ids{}},
      {"ids and names mixed, repeats dropped",
       std::vector<EdgeTypeRef>{by_name("lives_in"), by_name("nope"), by_id(knows),
                                by_name("knows"), by_id(lives)},
       Ids{lives, knows}},
      {"an id is used unchanged", std::vector<EdgeTypeRef>{by_id(uint64_t{4000})},
       Ids{engine::EdgeTypeId{4000}}},
  };
  for (const Case& c : cases) {
    auto resolved = resolve_edge_types(db(), c.types);
    ASSERT_TRUE(resolved) << c.what << ": " << resolved.error().display();
    EXPECT_EQ(*resolved, c.expected) << c.what;
  }
}

// An unknown name is dropped silently, but one that the dictionary refuses is an error. The second
// name is 129 bytes long, one more than the limit of 128, and it fails the whole call although
// `knows` before it resolves.
TEST_F(GqlPlanEdgeTypes, AFailedLookupIsTheEngineError) {
  auto resolved = resolve_edge_types(
      db(), std::vector<EdgeTypeRef>{by_name("knows"), by_name(std::string(129, 't'))});
  ASSERT_FALSE(resolved);
  EXPECT_EQ(resolved.error().display(),
            "engine: InvalidInput(\"edge type name requires 1..128 UTF-8 bytes\")");
}

}  // namespace gql_plan_model_test

}  // namespace zorvial::lang
