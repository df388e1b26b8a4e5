// Vector seeds: the mode text and the index named by each combination of exact and approximate
// indexes and the ef_search setting, the condition answered, and every case that sorts as
// written.
#include "lang/src/gql/plan/seeds/vector_seed.h"

#include <string>
#include <vector>

#include "lang/src/gql/plan/seeds/lineage_records.h"
#include "lang/src/gql/plan/seeds/seed_matchers.h"
#include "lang/tests/gql/plan/seeds/lineage_fixture.h"

namespace zorvial::lang {
namespace gql_vector_seed_test {

using engine::IndexFamily;

// Runs plan_vector_seed against a small hand-built plan and turns the answer into one comparable
// string. doc() creates the table and its indexes, appends the seed step and records the lineage
// that ties the node's slot to that step. plan() then passes in a sort key and, when the key is
// answered, reads the description from the step that seed() finds through step_base. So doc() has
// to run before seed(), and a second doc() call moves both helpers on to the newer step.
class GqlVectorSeedTest : public testing::LineageFixture {
 protected:
  // A doc table whose emb field has indexes of `families`, named by family; its node bound at a
  // fresh slot seeded by a one-collection scan.
  uint16_t doc(const std::string& name, std::vector<IndexFamily> families) {
    using engine::Kind;
    auto collection = table(name, {{"emb", Kind::vector(3)}, {"title", Kind{Kind::Text}}});
    for (IndexFamily family : families) {
      // Families other than ExactVector and VamanaGraph share the `_quantized` suffix, and a
      // family listed twice would give two indexes one name.
      const char* suffix = family == IndexFamily::ExactVector   ? "_exact"
                           : family == IndexFamily::VamanaGraph ? "_vamana"
                                                                : "_quantized";
      index(collection, name + suffix, "emb", Kind::vector(3), family);
    }
    uint16_t slot = bind(name, engine::GqlType::node({collection}));
    SeedStep seed;
    seed.slot = slot;
    seed.collections = CollectionSet{std::vector<engine::CollectionId>{collection}, name};
    // The seed step and the lineage record below carry the same number, which is how the slot can
    // be traced back to its step. Slot 2 gives 102 in both, so a slot number used by mistake would
    // not match.
    seed.lineage = slot + 100u;
    // Taken before the push: the size at this point is the index the new seed step is about to
    // get.
    state().step_base = state().plan.steps.size();
    state().plan.steps.push_back(PlanStep{seed});
    lineage_set(state().lineage, slot, LineageRecord{0, gql_slot(slot), slot + 100u});
    return slot;
  }
  static GqlExpr distance(GqlExpr left, GqlExpr right, uint8_t op = 0) {
    return form(VectorForm{op, std::move(left), std::move(right)});
  }
  // Looked up afresh on each call, since pushing a step can reallocate the vector and leave a kept
  // reference dangling.
  SeedStep& seed() { return std::get<SeedStep>(state().plan.steps.at(state().step_base).step); }

  // "none", an error, or "<condition> | <index>: <pair text> | <charges>".
  std::string plan(const GqlExpr& key, bool descending = false) {
    auto answer = plan_vector_seed(state(), key, descending);
    // The answer has two levels: a failed result is an error, while a successful result holding an
    // empty optional means that the key gets no seed. Only the third outcome reads the step's
    // description.
    if (!answer) return answer.error().display();
    if (!*answer) return "none";
    const auto& description = std::get<SeedStep::IndexDescription>(seed().description);
    EXPECT_FALSE(description.entries.empty());
    // The vector entry is the last one: a seed that already had index operations keeps their
    // entries in front of it.
    const auto& entry = description.entries.back();
    return text_of(**answer) + " | " + entry.index + ": " + entry.text + " | " +
           description.charges;
  }
};

TEST_F(GqlVectorSeedTest, ModeTextsByIndexesAndSetting) {
  struct Case {
    std::vector<IndexFamily> families;
    std::optional<uint64_t> ef;
    std::string expected;  // with {k} the key text
  };
  const std::string approximate =
      "APPROXIMATE (ef=40) through `d{n}_{a}` under SET LOCAL ef_search: the shortlist bounds "
      "the whole answer";
  const std::vector<Case> cases = {
      {{IndexFamily::ExactVector}, std::nullopt, "TRUE | d{n}_exact: ordered by {k}, exact"},
      {{IndexFamily::ExactVector},
       40,
       "TRUE | d{n}_exact: ordered by {k}, exact: SET LOCAL ef_search is unused, the column has "
       "no approximate index"},
      {{IndexFamily::ExactVector, IndexFamily::VamanaGraph},
       std::nullopt,
       "TRUE | d{n}_exact: ordered by {k}, exact"},
      {{IndexFamily::ExactVector, IndexFamily::VamanaGraph},
       40,
       "TRUE | d{n}_exact: ordered by {k}, " + approximate},
      {{IndexFamily::QuantizedVector},
       40,
       "SET LOCAL ef_search is set | d{n}_quantized: ordered by {k}, " + approximate},
      {{IndexFamily::QuantizedVector},
       std::nullopt,
       "SET LOCAL ef_search is set | d{n}_quantized: ordered by {k}, exact: the column has no "
       "exact index, so the rows are read unordered and sorted whole; SET LOCAL ef_search reads "
       "`d{n}_quantized` in order, APPROXIMATELY, and CREATE INDEX ... USING exact reads it in "
       "order exactly"},
      // The Vamana index is preferred over a quantized one.
      {{IndexFamily::QuantizedVector, IndexFamily::VamanaGraph},
       40,
       "SET LOCAL ef_search is set | d{n}_vamana: ordered by {k}, " + approximate},
      {{}, 40, "none"},
  };
  // Each case gets its own table, d0, d1 and so on, so that the index names of one case cannot
  // satisfy another.
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const std::string name = "d" + std::to_string(i);
    uint16_t slot = doc(name, c.families);
    state().ef_search = c.ef;
    GqlExpr key = distance(prop(slot, "emb"), param(0));
    auto fill = [&](std::string text) {
      // Only the second position is tested, so a case with a Vamana index must list it second. A
      // lone QuantizedVector gives "quantized"; {QuantizedVector, VamanaGraph} gives "vamana".
      const std::string a = c.families.size() > 1 && c.families[1] == IndexFamily::VamanaGraph
                                ? "vamana"
                                : "quantized";
      for (auto [from, to] : {std::pair<std::string, std::string>{"{n}", std::to_string(i)},
                              {"{a}", a},
                              {"{k}", text_of(key)}}) {
        // The 3 is the length of each placeholder. The search restarts at the beginning after each
        // replacement, so a replacement text holding its own placeholder would loop forever. In
        // case 3, `d{n}_{a}` becomes `d3_vamana`.
        for (size_t at; (at = text.find(from)) != std::string::npos;) text.replace(at, 3, to);
      }
      return text;
    };
    std::string expected = fill(c.expected);
    if (expected != "none") expected += " | vector_sidecars, vector_lanes";
    SCOPED_TRACE(expected);
    EXPECT_EQ(plan(key), expected);
    // The case without indexes stops here: it has no vector spec to read, and families.at(0) below
    // would throw on its empty list.
    if (expected == "none") continue;
    EXPECT_EQ(seed().source, SeedStep::Source::Index);
    const auto& spec = std::get<VectorSeed>(state().plan.seeds.at(seed().argument));
    EXPECT_EQ(spec.dimension, 3u);
    EXPECT_EQ(spec.op, 0);
    EXPECT_EQ(text_of(spec.query), "$1");
    EXPECT_EQ(spec.exact.has_value(), c.families.at(0) == IndexFamily::ExactVector);
    // The spec names the approximate index whether or not ef_search is set: {ExactVector,
    // VamanaGraph} without the setting reads exactly, yet still carries both indexes.
    EXPECT_EQ(spec.approximate.has_value(), c.families.size() > 1 || !spec.exact);
  }
}

TEST_F(GqlVectorSeedTest, WhatSortsAsWritten) {
  uint16_t n = doc("doc", {IndexFamily::ExactVector});
  uint16_t m = bind("m", engine::GqlType::node({person_}));
  const GqlExpr key = distance(prop(n, "emb"), param(0));
  EXPECT_EQ(plan(key, true), "none");
  EXPECT_EQ(plan(distance(prop(n, "emb"), prop(m, "emb"))), "none");
  EXPECT_EQ(plan(distance(prop(n, "title"), param(0))), "none");
  EXPECT_EQ(plan(distance(prop(m, "emb"), param(0))), "none");  // not the stage's first seed
  EXPECT_EQ(plan(cmp(prop(n, "emb"), 0, param(0))), "none");

  // Inside a body, or with a step after the seed that breaks the order.
  std::vector<PlanStep> body;
  state().steps = &body;
  EXPECT_EQ(plan(key), "none");
  // Restored before the next cases, which would otherwise answer "none" because of the body and
  // prove nothing about their own steps.
  state().steps = &state().plan.steps;
  for (PlanStep later : {PlanStep{CallApplyStep{}}, PlanStep{UnionStep{}}, PlanStep{ReachStep{}},
                         PlanStep{StageOp{StageOp::Aggregate{}}}}) {
    // Each step is tried alone: it is pushed behind the seed, then popped, so that a refusal can
    // come only from that step. Moving is fine because the loop variable is a copy.
    state().plan.steps.push_back(std::move(later));
    EXPECT_EQ(plan(key), "none");
    state().plan.steps.pop_back();
  }
  PathSearchStep any;
  any.selector = 3;
  state().plan.steps.push_back(PlanStep{any});
  EXPECT_EQ(plan(key), "none");
  state().plan.steps.pop_back();

  // Two collections.
  seed().collections.ids->push_back(person_);
  EXPECT_EQ(plan(key), "none");
  seed().collections.ids->pop_back();
  // A refused key leaves no spec behind; this covers all the refusals above at once, so it has to
  // come before the pushes below.
  EXPECT_TRUE(state().plan.seeds.empty());

  // The query vector on the left; an index seed keeps its operations and charges.
  state().plan.steps.push_back(PlanStep{ExpandStep{}});
  // The ExpandStep just pushed stays in place, so the answer below also shows that an expansion
  // after the seed does not stop it from ordering the rows.
  seed().source = SeedStep::Source::Index;
  seed().argument = push_seed_spec(
      state().plan,
      IndexedSeed{state().scope.slot(n).ty.labels().at(0),
                  {SeedIndexOp{SeedIndexOp::Text{
                      engine::IndexId{}, TsQuery{ValueExpr(ValueExpr::Str{"x"}), true, false}}}}});
  seed().description = SeedStep::IndexDescription{{{"t", "x"}}, "text_postings, text_tokens"};
  GqlExpr left = distance(param(1), prop(n, "emb"), 1);
  // The old charges come first and the vector charges are appended. The key text keeps its
  // operands as written, with the parameter on the left.
  EXPECT_EQ(plan(left), "TRUE | doc_exact: ordered by " + text_of(left) +
                            ", exact | text_postings, text_tokens, vector_sidecars, vector_lanes");
  const auto& spec = std::get<VectorSeed>(state().plan.seeds.at(seed().argument));
  // The single text operation of the former IndexedSeed has moved into the vector spec.
  EXPECT_EQ(spec.ops.size(), 1u);
  EXPECT_EQ(spec.op, 1);
  // Parameter indexes count from zero, so param(1) is shown as `$2`.
  EXPECT_EQ(text_of(spec.query), "$2");
  // Already a vector seed: a second key does not seed again.
  EXPECT_EQ(plan(key), "none");
}

TEST_F(GqlVectorSeedTest, FieldAndIndexLookups) {
  const std::vector<engine::LayoutField> fields = {{"emb", engine::Kind::vector(8)},
                                                   {"name", engine::Kind{engine::Kind::Text}}};
  EXPECT_EQ(find_vector_field(fields, "emb"), 8u);
  EXPECT_EQ(find_vector_field(fields, "name"), std::nullopt);
  // Field names are compared with case, as are those of the indexes at the end of this test.
  EXPECT_EQ(find_vector_field(fields, "Emb"), std::nullopt);

  auto descriptor = [](IndexFamily family, std::string name, std::string field,
                       engine::IndexState state = engine::IndexState::Ready) {
    engine::IndexDescriptor d;
    d.family = family;
    d.name = std::move(name);
    d.field = std::move(field);
    d.state = state;
    return d;
  };
  // The order matters: q_building is passed over for its state and q_other for its field, which
  // makes q1 the first match, ahead of the equally fitting q2.
  std::vector<engine::IndexDescriptor> indexes = {
      descriptor(IndexFamily::QuantizedVector, "q_building", "emb", engine::IndexState::Building),
      descriptor(IndexFamily::QuantizedVector, "q_other", "emb2"),
      descriptor(IndexFamily::QuantizedVector, "q1", "emb"),
      descriptor(IndexFamily::QuantizedVector, "q2", "emb"),
      descriptor(IndexFamily::Scalar, "lower", "name"),
      descriptor(IndexFamily::Scalar, "plain", "name"),
  };
  // An expression, even an empty one, turns "lower" into an index that does not answer for the
  // plain field, so the Scalar lookup has to go on to "plain".
  indexes[4].expression = engine::IndexExpression{};
  EXPECT_EQ(pick_approximate_index(nullptr, indexes, "emb")->name, "q1");
  // An index given as the first argument wins without a field check: q_other is over emb2,
  // although emb is asked for.
  EXPECT_EQ(pick_approximate_index(&indexes[1], indexes, "emb")->name, "q_other");
  EXPECT_FALSE(pick_approximate_index(nullptr, indexes, "name"));
  EXPECT_EQ(find_field_index(indexes, "name", IndexFamily::Scalar)->name, "plain");
  EXPECT_EQ(find_field_index(indexes, "emb", IndexFamily::ExactVector), nullptr);
  EXPECT_EQ(find_field_index(indexes, "EMB", IndexFamily::QuantizedVector), nullptr);
}

}  // namespace gql_vector_seed_test
}  // namespace zorvial::lang
