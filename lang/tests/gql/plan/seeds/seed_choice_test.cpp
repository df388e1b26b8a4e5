// Seed choice for one pattern node over a real catalog: key lookups and their refusal, index
// operations found per predicate and intersected, and the cases that leave a label scan.
#include "lang/src/gql/plan/seeds/seed_choice.h"

#include <string>
#include <vector>

#include "lang/tests/gql/plan/seeds/lineage_fixture.h"

namespace zorvial::lang {
namespace gql_seed_choice_test {

using Origin = SeedPredicateOrigin;

// A choice in one line: "key <value text> own|further <index>", "indexed <entries> | <resources>
// [eq]", "bound", "scan", or the error's display text.
class GqlSeedChoiceTest : public testing::LineageFixture {
 protected:
  std::string choose(uint16_t slot, std::vector<engine::CollectionId> collections,
                     const std::vector<GqlExpr>& own, std::vector<SeedConjunct> further = {}) {
    SeedNode node{slot, own, collections};
    auto choice = plan_scalar_seed(state(), 3, node, further);
    if (!choice) return choice.error().display();
    auto origin_text = [](const Origin& o) {
      EXPECT_EQ(o.node, 3u);
      return std::string(o.list == Origin::List::Own ? "own " : "further ") +
             std::to_string(o.index);
    };
    if (const auto* key = std::get_if<SeedChoice::KeyLookup>(&choice->choice)) {
      std::string out = "key ";
      key->value.to_text(state().scope.slots(), out);
      return out + " " + origin_text(key->origin);
    }
    if (const auto* indexed = std::get_if<SeedChoice::Indexed>(&choice->choice)) {
      EXPECT_EQ(indexed->collection, collections.at(0));
      EXPECT_EQ(indexed->ops.size(), indexed->entries.size());
      EXPECT_EQ(indexed->ops.size(), indexed->origins.size());
      EXPECT_EQ(indexed->ops.size(), indexed->resources.size());
      std::string out = "indexed";
      for (size_t i = 0; i < indexed->entries.size(); ++i) {
        out += " [" + indexed->entries[i].index + ": " + indexed->entries[i].text + " (" +
               origin_text(indexed->origins[i]) + ")]";
      }
      out += " |";
      for (const std::string& r : indexed->resources) out += " " + r;
      if (indexed->has_equality) out += " eq";
      return out;
    }
    if (std::holds_alternative<SeedChoice::Bound>(choice->choice)) return "bound";
    return "scan";
  }
};

TEST_F(GqlSeedChoiceTest, KeyLookupsAndTheirRefusal) {
  struct Case {
    GqlExpr predicate;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {cmp(prop(p_, "_key"), 0, num(5)),
       "unsupported: `_key` is text and is compared with Int(5): a key seed looks up a text key"},
      {cmp(prop(p_, "_key"), 0, param(0)), "key $1 own 0"},
      {cmp(prop(p_, "_key"), 0, gql_literal(engine::GqlValue::null())), "key NULL own 0"},
      {cmp(text("k"), 0, prop(p_, "_key")), "key 'k' own 0"},
      {cmp(prop(p_, "_key"), 4, text("a")), "scan"},
      // A value read from another variable is a key lookup once that variable is bound only.
      {cmp(prop(p_, "_key"), 0, prop(c_, "zip")), "scan"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(choose(p_, {person_}, {c.predicate}), c.expected);
  }
  state().bound_slots.push_back(c_);
  EXPECT_EQ(choose(p_, {person_}, {cmp(prop(p_, "_key"), 0, prop(c_, "zip"))}), "key c.zip own 0");
}

TEST_F(GqlSeedChoiceTest, IndexOperationsPerPredicate) {
  struct Case {
    std::vector<GqlExpr> own;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {{cmp(num(30), 2, prop(p_, "age"))},
       "indexed [person_age: age > 30 (own 0)] | scalar_postings"},
      {{cmp(prop(p_, "age"), 5, param(1))},
       "indexed [person_age: age >= $2 (own 0)] | scalar_postings"},
      {{cmp(num(30), 3, prop(p_, "age"))},
       "indexed [person_age: age >= 30 (own 0)] | scalar_postings"},
      {{cmp(num(30), 0, prop(p_, "age"))},
       "indexed [person_age: age = 30 (own 0)] | scalar_postings eq"},
      {{cmp(prop(p_, "age"), 1, num(30))}, "scan"},
      // A building index and one over lower(name) answer nothing.
      {{cmp(prop(p_, "name"), 0, text("x"))}, "scan"},
      // Both sides on the node: nothing is constant.
      {{cmp(prop(p_, "age"), 0, prop(p_, "zip"))}, "scan"},
      {{cmp(prop(p_, "age"), 4, num(30)), cmp(prop(p_, "zip"), 0, num(1))},
       "indexed [person_age: age > 30 (own 0)] [person_zip: zip = 1 (own 1)] | scalar_postings "
       "scalar_postings eq"},
      // The key lookup wins whatever comes first; the index operations are dropped.
      {{cmp(prop(p_, "age"), 4, num(30)), cmp(prop(p_, "_key"), 0, text("a"))}, "key 'a' own 1"},
      // The first key equality wins; a later one stays a filter.
      {{cmp(prop(p_, "_key"), 0, text("a")), cmp(prop(p_, "_key"), 0, text("b"))}, "key 'a' own 0"},
      {{text_match(p_)},
       "indexed [person_bio: " + text_of(text_match(p_)) +
           " (own 0)] | text_postings, "
           "text_tokens"},
      {{text_match(p_, true)}, "scan"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(choose(p_, {person_}, c.own), c.expected);
  }
}

TEST_F(GqlSeedChoiceTest, SpatialPredicatesByFieldKind) {
  struct Case {
    GqlExpr predicate;
    bool seeds;
  };
  const std::vector<Case> cases = {
      {spatial(p_, "pt", 0, point_arg()), true},
      {spatial(p_, "pt", 1, point_arg()), false},
      {spatial(p_, "pt", 2, envelope_arg()), true},
      {spatial(p_, "pt", 2, geojson_arg()), false},
      {spatial(p_, "loc", 0, point_arg()), true},
      {spatial(p_, "loc", 1, geojson_arg()), true},
      {spatial(p_, "loc", 2, geojson_arg()), true},
      {spatial(p_, "loc", 3, envelope_arg()), true},
      {spatial(p_, "loc", 4, envelope_arg()), true},
      {spatial(p_, "name", 1, geojson_arg()), false},
      {spatial(p_, "missing", 1, geojson_arg()), false},
      {form(DistanceForm{prop(p_, "loc"), point_arg()}), false},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    std::string answer = choose(p_, {person_}, {cases[i].predicate});
    if (!cases[i].seeds) {
      EXPECT_EQ(answer, "scan");
      continue;
    }
    EXPECT_NE(answer.find("spatial_postings"), std::string::npos) << answer;
    EXPECT_NE(answer.find(i < 4 ? "person_pt" : "person_loc"), std::string::npos) << answer;
  }
  SeedNode node{p_, std::span<const GqlExpr>(), std::span<const engine::CollectionId>(&person_, 1)};
  std::vector<GqlExpr> own = {spatial(p_, "pt", 0, point_arg())};
  node.predicates = own;
  auto choice = plan_scalar_seed(state(), 0, node, {});
  ASSERT_TRUE(choice);
  const auto& indexed = std::get<SeedChoice::Indexed>(choice->choice);
  const auto& op = std::get<SeedIndexOp::Spatial>(indexed.ops.at(0).op);
  EXPECT_TRUE(op.point_index);
  EXPECT_EQ(op.function, 0);
  ASSERT_TRUE(op.distance);
  EXPECT_EQ(text_of(*op.distance), "100");
}

TEST_F(GqlSeedChoiceTest, CollectionsBoundSlotsAndFurtherPredicates) {
  const GqlExpr age = cmp(prop(pc_, "age"), 4, num(30));
  const GqlExpr key = cmp(prop(pc_, "_key"), 0, text("a"));
  // No label, or a label of two collections: no index seed, but a key lookup.
  EXPECT_EQ(choose(pc_, {person_, city_}, {age}), "scan");
  EXPECT_EQ(choose(pc_, {}, {age}), "scan");
  EXPECT_EQ(choose(pc_, {person_, city_}, {age, key}), "key 'a' own 1");
  EXPECT_EQ(choose(pc_, {}, {key}), "key 'a' own 0");

  // Further predicates follow the node's own; taken ones are skipped.
  const GqlExpr zip = cmp(prop(p_, "zip"), 0, num(1));
  const GqlExpr other = cmp(prop(c_, "zip"), 0, num(1));
  const GqlExpr p_key = cmp(prop(p_, "_key"), 0, text("b"));
  EXPECT_EQ(choose(p_, {person_}, {cmp(prop(p_, "age"), 4, num(30))},
                   {{&p_key, true}, {&other, false}, {&zip, false}}),
            "indexed [person_age: age > 30 (own 0)] [person_zip: zip = 1 (further 2)] | "
            "scalar_postings scalar_postings eq");
  EXPECT_EQ(choose(p_, {person_}, {}, {{&zip, false}, {&p_key, false}}), "key 'b' further 1");

  // A bound node is bound before anything else is looked at, even a refused key.
  state().bound_slots.push_back(p_);
  EXPECT_EQ(choose(p_, {person_}, {cmp(prop(p_, "_key"), 0, num(5))}), "bound");
}

}  // namespace gql_seed_choice_test
}  // namespace zorvial::lang
