// Path patterns compiled against a catalog of person (name TEXT, age BIGINT) and a graph whose
// dictionary holds the edge type knows, then built into automata with their predicates placed.
#include "lang/src/gql/plan/automaton/build_automaton.h"

#include <optional>
#include <string>
#include <vector>

#include "core/engine/src/index/graph/graph_dictionary.h"
#include "core/engine/src/index/graph/link.h"
#include "lang/src/gql/plan/automaton/compile_path_pattern.h"
#include "lang/src/syntax/lexer/lexer.h"
#include "lang/src/syntax/sql/parser.h"
#include "lang/tests/sql/compile_fixture.h"

namespace zorvial::lang {
namespace gql_build_automaton_test {

using engine::AutomatonLink;
using engine::GqlType;

std::string later_pattern(const std::string& name, const std::string& what) {
  return "unsupported: an inline predicate of this path pattern names `" + name +
         "`, which a later pattern binds: a " + what +
         " applies its inline predicates during the search, before that variable exists; write "
         "the condition in the MATCH's WHERE";
}

std::string after_quantifier(const std::string& name) {
  return "unsupported: an inline predicate written inside a quantifier names `" + name +
         "`, which is bound after that quantifier: a condition inside a quantifier is tested at "
         "every iteration, so it can name only what is bound by then";
}

class GqlBuildAutomatonTest : public testing::CompileFixture {
 protected:
  void SetUp() override {
    CompileFixture::SetUp();
    using engine::Kind;
    person_ = table("person", {{"name", Kind{Kind::Text}}, {"age", Kind{Kind::Int}}});
    ASSERT_TRUE(engine::admit_graph_feature(db()));
    auto from = engine::put_entry(db(), person_, "p1", engine::JsonValue::object({}));
    auto to = engine::put_entry(db(), person_, "p2", engine::JsonValue::object({}));
    ASSERT_TRUE(from && to);
    ASSERT_TRUE(engine::link(db(), *from, "knows", *to, engine::JsonValue::object({})));
    commit();
    auto knows = engine::lookup_edge_type(db(), "knows");
    ASSERT_TRUE(knows && *knows);
    knows_ = **knows;
    state_.emplace(db());
  }

  // The MATCH body's patterns compiled into a fresh planner state, and pattern `index` built.
  QlResult<AutomatonPlan> build(const std::string& text, size_t index = 0, bool bind_end = false) {
    state_.emplace(db());
    auto tokens = tokenize(text);
    EXPECT_TRUE(tokens) << text;
    Parser parser(std::move(*tokens));
    parser.gql_mode = true;
    auto clause = parser.match_clause(false);
    EXPECT_TRUE(clause) << text << ": " << clause.error().display();
    if (!clause) return std::unexpected(clause.error());
    StageTypes types{state_->scope, state_->param_table};
    std::vector<std::string> notices;
    uint16_t counter = 0;
    auto compiled =
        compile_path_pattern(db(), types, clause->patterns,
                             clause->where_ ? &*clause->where_ : nullptr, counter, notices);
    EXPECT_TRUE(compiled) << text << ": " << compiled.error().display();
    if (!compiled) return std::unexpected(compiled.error());
    auto* pattern = std::get_if<PatternPlan::Automaton>(&compiled->patterns.at(index).plan);
    EXPECT_NE(pattern, nullptr) << text << ": a chain";
    if (!pattern) return std::unexpected(QlError::unsupported("a chain"));
    if (reversed_) {
      EXPECT_TRUE(pattern->pattern.reads_the_same_reversed(state_->scope)) << text;
      pattern->pattern.reverse();
    }
    return build_automaton(std::move(pattern->pattern), *state_, bind_end);
  }

  AutomatonPlan build_ok(const std::string& text, size_t index = 0, bool bind_end = false) {
    auto built = build(text, index, bind_end);
    EXPECT_TRUE(built) << text << ": " << built.error().display();
    return built ? std::move(*built) : AutomatonPlan{};
  }

  std::string error_of(const std::string& text, size_t index = 0) {
    auto built = build(text, index);
    EXPECT_FALSE(built) << text;
    return built ? std::string() : built.error().display();
  }

  uint16_t slot_of(const std::string& name) {
    auto found = state_->scope.find_visible(name);
    EXPECT_TRUE(found) << name;
    return found.value_or(0);
  }

  // The text of a registered expression.
  const std::string& text_of(uint32_t id) { return state_->plan.expr_texts.at(id); }

  engine::CollectionId person_{};
  engine::EdgeTypeId knows_{};
  std::optional<PlannerState> state_;
  bool reversed_ = false;  // build the pattern searched from its last node
};

// Joins, plain edges and edges with a predicate in order: "J", "E", "P".
std::string link_kinds(const engine::PathAutomaton& automaton) {
  std::string kinds;
  for (const AutomatonLink& link : automaton.links) {
    kinds += link.kind == AutomatonLink::Kind::SameNode    ? 'J'
             : link.kind == AutomatonLink::Kind::PlainEdge ? 'E'
                                                           : 'P';
  }
  return kinds;
}

TEST_F(GqlBuildAutomatonTest, APathVariableOverOneEdgeGivesTwoPositionsAndOneEdge) {
  const AutomatonPlan plan = build_ok("p = (a:person)-[e:knows]->(b:person)");
  const engine::PathAutomaton& automaton = plan.search.automaton;
  ASSERT_EQ(automaton.positions.size(), 2u);
  EXPECT_EQ(link_kinds(automaton), "E");
  EXPECT_FALSE(automaton.positions[0].predicate);
  EXPECT_FALSE(automaton.positions[0].collections);
  EXPECT_FALSE(automaton.positions[0].slot);
  EXPECT_EQ(automaton.positions[1].slot, slot_of("b"));
  EXPECT_EQ(automaton.positions[1].collections, (std::vector<engine::CollectionId>{person_}));
  EXPECT_EQ(automaton.links[0].slot, slot_of("e"));
  EXPECT_EQ(automaton.links[0].direction, 0);
  EXPECT_EQ(automaton.links[0].context, engine::GraphContextId{0});
  EXPECT_FALSE(automaton.links[0].edge_types);
  ASSERT_EQ(plan.search.link_edge_types.size(), 1u);
  ASSERT_TRUE(plan.search.link_edge_types[0]);
  ASSERT_EQ(plan.search.link_edge_types[0]->size(), 1u);
  const auto* id = std::get_if<EdgeTypeRef::Id>(&plan.search.link_edge_types[0]->front().ref);
  ASSERT_NE(id, nullptr);
  EXPECT_EQ(id->id, knows_);
  EXPECT_EQ(plan.search.link_type_texts, (std::vector<std::optional<std::string>>{"knows"}));
  EXPECT_TRUE(automaton.repeats.empty());
  EXPECT_TRUE(automaton.group_slots.empty());
  EXPECT_EQ(plan.search.selector, 0u);
  EXPECT_EQ(automaton.path_slot, slot_of("p"));
  EXPECT_EQ(automaton.mode, engine::PathMode::Walk);
  EXPECT_TRUE(plan.start_filters.empty());
  EXPECT_TRUE(plan.deferred.empty());
}

TEST_F(GqlBuildAutomatonTest, AQuantifiedEdgeRepeatsBetweenAnonymousEndsWithAGroupSlot) {
  const AutomatonPlan plan = build_ok("TRAIL (a)-[e:knows]->{1,3}(b)");
  const engine::PathAutomaton& automaton = plan.search.automaton;
  ASSERT_EQ(automaton.positions.size(), 4u);
  EXPECT_EQ(link_kinds(automaton), "JEJ");
  ASSERT_EQ(automaton.repeats.size(), 1u);
  EXPECT_EQ(automaton.repeats[0].first, 1);
  EXPECT_EQ(automaton.repeats[0].last, 2);
  EXPECT_EQ(automaton.repeats[0].lower, 1u);
  EXPECT_EQ(automaton.repeats[0].upper, std::optional<uint32_t>(3));
  EXPECT_FALSE(automaton.positions[1].slot);
  EXPECT_FALSE(automaton.positions[2].slot);
  EXPECT_EQ(automaton.positions[3].slot, slot_of("b"));
  EXPECT_FALSE(automaton.links[0].slot);
  EXPECT_FALSE(automaton.links[2].slot);
  EXPECT_EQ(automaton.links[1].slot, slot_of("e"));
  ASSERT_EQ(automaton.group_slots.size(), 1u);
  EXPECT_EQ(automaton.group_slots[0].slot, slot_of("e"));
  EXPECT_EQ(automaton.group_slots[0].element.kind(), GqlType::Kind::Edge);
  EXPECT_EQ(plan.search.link_type_texts,
            (std::vector<std::optional<std::string>>{std::nullopt, "knows", std::nullopt}));
  EXPECT_EQ(automaton.mode, engine::PathMode::Trail);
  EXPECT_FALSE(automaton.path_slot);

  // An anonymous last position binds only under bind_end; an unbounded repeat has no upper.
  for (bool bind_end : {false, true}) {
    const AutomatonPlan open = build_ok("ANY SHORTEST (c)-[:knows]->+()", 0, bind_end);
    const engine::PathAutomaton& search = open.search.automaton;
    ASSERT_EQ(search.positions.size(), 4u);
    EXPECT_EQ(search.positions[3].slot.has_value(), bind_end);
    EXPECT_FALSE(search.repeats.at(0).upper);
    EXPECT_EQ(search.repeats[0].lower, 1u);
    EXPECT_EQ(open.search.selector, 2u);
  }
}

TEST_F(GqlBuildAutomatonTest, PredicatesLandWhereTheirLastVariableIsBound) {
  const AutomatonPlan plan = build_ok(
      "p = (a WHERE a.age > 1 AND a.age < $1 AND a.name = b.name)-[e]->"
      "(b WHERE b.age = 7 AND b.age < c.age)-[f WHERE f.w > a.age]->(c)");
  const engine::PathAutomaton& automaton = plan.search.automaton;
  ASSERT_EQ(automaton.positions.size(), 3u);
  // Reading only the first node and parameters: tested before the search.
  ASSERT_EQ(plan.start_filters.size(), 2u);
  // a.name = b.name goes to b; b.age < c.age to c; f's reads a (earlier) and f.
  ASSERT_TRUE(automaton.positions[1].predicate);
  EXPECT_EQ(text_of(*automaton.positions[1].predicate), "((a.name = b.name) AND (b.age = 7))");
  ASSERT_TRUE(automaton.positions[2].predicate);
  EXPECT_EQ(text_of(*automaton.positions[2].predicate), "(b.age < c.age)");
  EXPECT_EQ(link_kinds(automaton), "EP");
  EXPECT_EQ(text_of(automaton.links[1].predicate), "(f.w > a.age)");
  EXPECT_FALSE(automaton.positions[0].predicate);
}

TEST_F(GqlBuildAutomatonTest, EdgesWithAPredicateOrTheCostGetAnAnonymousSlot) {
  const AutomatonPlan plain = build_ok("p = (a)-[:knows WHERE a.age > 1]->(b)");
  ASSERT_EQ(link_kinds(plain.search.automaton), "P");
  ASSERT_TRUE(plain.search.automaton.links[0].slot);
  const uint16_t edge = *plain.search.automaton.links[0].slot;
  EXPECT_EQ(edge + 1u, state_->scope.slot_count());
  EXPECT_FALSE(state_->scope.slot(edge).name);
  EXPECT_EQ(state_->scope.slot(edge).ty.kind(), GqlType::Kind::Edge);

  const AutomatonPlan quantified = build_ok("(a)-[:knows WHERE a.age > 1]->{1,2}(b)");
  ASSERT_EQ(link_kinds(quantified.search.automaton), "JPJ");
  ASSERT_TRUE(quantified.search.automaton.links[1].slot);
  const uint16_t group = *quantified.search.automaton.links[1].slot;
  EXPECT_EQ(state_->scope.slot(group).ty.kind(), GqlType::Kind::List);
  ASSERT_EQ(quantified.search.automaton.group_slots.size(), 1u);
  EXPECT_EQ(quantified.search.automaton.group_slots[0].slot, group);
  EXPECT_EQ(quantified.search.automaton.group_slots[0].element.kind(), GqlType::Kind::Edge);

  const AutomatonPlan cheapest = build_ok("ANY CHEAPEST (a)-[:knows COST 1.5]->{1,3}(b)");
  ASSERT_TRUE(cheapest.search.automaton.links.at(1).slot);
  EXPECT_EQ(cheapest.search.automaton.group_slots.size(), 1u);
  EXPECT_EQ(cheapest.search.selector, 3u);
  EXPECT_EQ(text_of(cheapest.search.cost), "1.5");
}

TEST_F(GqlBuildAutomatonTest, APredicateOnALaterPatternsVariableIsDeferredOrRefused) {
  const AutomatonPlan deferred = build_ok("p = (a)-[e WHERE e.w = c.age]->(b), (c)");
  ASSERT_EQ(deferred.deferred.size(), 1u);
  EXPECT_EQ(deferred.deferred[0].reads, (std::vector<uint16_t>{slot_of("e"), slot_of("c")}));
  EXPECT_EQ(link_kinds(deferred.search.automaton), "E");

  EXPECT_EQ(error_of("ANY SHORTEST (a)-[e WHERE e.w = c.age]->(b), (c)"),
            later_pattern("c", "selective pattern"));
  EXPECT_EQ(error_of("(a)-[e WHERE e.w = c.age]->{1,2}(b), (c)"), later_pattern("c", "quantifier"));
}

TEST_F(GqlBuildAutomatonTest, InsideAGroupAPredicateReadsOnlyWhatIsBoundByThen) {
  const AutomatonPlan accepted = build_ok("(a)((x)-[f WHERE f.w = x.age]->(y)){1,3}(b)");
  const engine::PathAutomaton& automaton = accepted.search.automaton;
  EXPECT_EQ(link_kinds(automaton), "JPJ");
  EXPECT_EQ(automaton.group_slots.size(), 3u);  // x, f and y

  EXPECT_EQ(error_of("(a)((x)-[f WHERE f.w = b.age]->(y)){1,3}(b)"), after_quantifier("b"));
}

TEST_F(GqlBuildAutomatonTest, APatternSearchedFromItsLastNodeTurnsEveryEdge) {
  reversed_ = true;
  const AutomatonPlan plan = build_ok("(a)<-[:knows]-(x)-[:knows]->{2,3}(b)");
  const engine::PathAutomaton& automaton = plan.search.automaton;
  ASSERT_EQ(automaton.positions.size(), 5u);
  EXPECT_EQ(link_kinds(automaton), "JEJE");
  EXPECT_EQ(automaton.links[1].direction, 1);
  EXPECT_EQ(automaton.links[3].direction, 0);
  ASSERT_EQ(automaton.repeats.size(), 1u);
  EXPECT_EQ(automaton.repeats[0].first, 1);
  EXPECT_EQ(automaton.repeats[0].last, 2);
  EXPECT_EQ(automaton.positions[3].slot, slot_of("x"));
  EXPECT_EQ(automaton.positions[4].slot, slot_of("a"));

  const AutomatonPlan cheapest = build_ok("ANY CHEAPEST (a)-[:knows COST 2]->{1,3}(b)");
  EXPECT_EQ(link_kinds(cheapest.search.automaton), "JEJ");
  EXPECT_EQ(cheapest.search.automaton.links[1].direction, 1);
  EXPECT_TRUE(cheapest.search.automaton.links[1].slot);
  EXPECT_EQ(text_of(cheapest.search.cost), "2");

  // A path variable or a variable inside the repeat would come out backwards.
  for (const char* text : {"p = (a)-[:knows]->{1,3}(b)", "(a)-[e:knows]->{1,3}(b)",
                           "(a)-[:knows WHERE a.age > 1]->{1,3}(b)"}) {
    auto tokens = tokenize(text);
    ASSERT_TRUE(tokens);
    Parser parser(std::move(*tokens));
    parser.gql_mode = true;
    auto clause = parser.match_clause(false);
    ASSERT_TRUE(clause) << text;
    state_.emplace(db());
    StageTypes types{state_->scope, state_->param_table};
    std::vector<std::string> notices;
    uint16_t counter = 0;
    auto compiled = compile_path_pattern(db(), types, clause->patterns, nullptr, counter, notices);
    ASSERT_TRUE(compiled) << text;
    const auto& pattern = std::get<PatternPlan::Automaton>(compiled->patterns.at(0).plan).pattern;
    EXPECT_FALSE(pattern.reads_the_same_reversed(state_->scope)) << text;
  }
}

}  // namespace gql_build_automaton_test
}  // namespace zorvial::lang
