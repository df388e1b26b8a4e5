// Path patterns of one MATCH compiled against a catalog of person (name TEXT, age BIGINT) and
// city (zip BIGINT), and a graph whose dictionary holds the edge type knows.
#include "lang/src/gql/plan/automaton/compile_path_pattern.h"

#include <string>
#include <vector>

#include "core/engine/src/index/graph/graph_dictionary.h"
#include "core/engine/src/index/graph/link.h"
#include "lang/src/gql/bind/expr_walks.h"
#include "lang/src/syntax/lexer/lexer.h"
#include "lang/src/syntax/sql/parser.h"
#include "lang/tests/sql/compile_fixture.h"

namespace zorvial::lang {
namespace gql_compile_pattern_test {

using engine::GqlType;
using K = GqlType::Kind;

// The tests compare this text with the whole of `display()`, so a change to the wording, the
// backquotes or the "unsupported:" prefix of the diagnostic must be made here in the same step.
// The same holds for the constants below.
constexpr const char* kUnboundedUnderWalk =
    "unsupported: an unbounded quantifier (`*`, `+`, `{m,}`) under WALK, with no selector, "
    "enumerates walks without end: give it an upper bound, or write TRAIL or ACYCLIC (which end "
    "on a finite graph), or a selector (ANY, ANY SHORTEST, ANY CHEAPEST) (GQL profile §4.2)";
constexpr const char* kCheapestOverSeveral =
    "refused: `ANY CHEAPEST over several edge steps` is Tier 2 -- GQL profile P1: the cheapest "
    "search takes ONE COST, so an ANY CHEAPEST pattern crosses exactly one edge step -- one "
    "edge, quantified or not -- which carries it (design Q36). A COST per step over several "
    "edge steps is a P1 construct.";
constexpr const char* kCheapestWithoutCost =
    "unsupported: ANY CHEAPEST minimises a COST, and its edge has none: write it on the edge, "
    "`-[e IS t COST e.weight]->{1,8}` (GQL profile §8.2)";
constexpr const char* kCostWithoutCheapest =
    "unsupported: an edge COST is the weight ANY CHEAPEST minimises, and this path pattern has "
    "no ANY CHEAPEST selector: remove the COST, or write `ANY CHEAPEST` before the pattern";
constexpr const char* kRepeatWithoutEdge =
    "unsupported: a parenthesized path pattern repeats a subpath that crosses no edge: write at "
    "least one edge inside it";
// 65,535 is the largest value of a `uint16_t`, the width in which the tests below read slots and
// the start and end of a repeat.
constexpr const char* kTooManyPositions =
    "unsupported: a path pattern of more than 65,535 node positions";

// `what` arrives with its own backquotes, as in "`b`", because the helper pastes it in unchanged.
std::string cost_names(const std::string& what) {
  return "unsupported: a COST reads only its own edge, constants and parameters (GQL profile "
         "§8.2), "
         "and this one names " +
         what;
}

// This text is a notice and not an error: the pattern that causes it still compiles, and the text
// is collected in `notices_`.
std::string no_edge_yet(const std::string& type) {
  return "edge type `" + type +
         "` has no edge yet: the hop matches nothing until one is written, and the name is "
         "looked up again each time the statement runs";
}

// Fixture that runs the tokenizer, the parser and the pattern compiler on one piece of text.
// Variables are bound in `scope_`, which outlives a call of `compile`, so a test can look up slots
// by name afterwards. A test that compiles several unrelated patterns replaces the scope between
// them with `scope_.emplace(&db())`; that leaves `counter_` and `notices_` as they were.
class GqlCompilePathPatternTest : public testing::CompileFixture {
 protected:
  // The steps build on each other: the graph feature is admitted before the link is made, the link
  // needs both entries, and it is the link that gives `knows` the id looked up at the end. The
  // ASSERTs stop the set-up at the first step that fails, so later steps don't dereference a
  // failed result.
  void SetUp() override {
    CompileFixture::SetUp();
    using engine::Kind;
    person_ = table("person", {{"name", Kind{Kind::Text}}, {"age", Kind{Kind::Int}}});
    city_ = table("city", {{"zip", Kind{Kind::Int}}});
    ASSERT_TRUE(engine::admit_graph_feature(db()));
    auto from = engine::put_entry(db(), person_, "p1", engine::JsonValue::object({}));
    auto to = engine::put_entry(db(), person_, "p2", engine::JsonValue::object({}));
    ASSERT_TRUE(from && to);
    ASSERT_TRUE(engine::link(db(), *from, "knows", *to, engine::JsonValue::object({})));
    commit();
    // The lookup has two layers: the outer one fails on an engine error, the inner one is empty
    // when the name has no id. Both are tested before `**knows` is read.
    auto knows = engine::lookup_edge_type(db(), "knows");
    ASSERT_TRUE(knows && *knows);
    knows_ = **knows;
    scope_.emplace(&db());
  }

  // The MATCH body (without the MATCH keyword) compiled into the fixture's scope.
  QlResult<CompiledMatch> compile(const std::string& text) {
    auto tokens = tokenize(text);
    EXPECT_TRUE(tokens) << text;
    Parser parser(std::move(*tokens));
    // GQL mode has to be on before `match_clause` runs, since it is the parser's own state and not
    // an argument of the call.
    parser.gql_mode = true;
    auto clause = parser.match_clause(false);
    // The streamed `clause.error()` is evaluated only when the expectation fails, so it is not
    // read from a clause that parsed.
    EXPECT_TRUE(clause) << text << ": " << clause.error().display();
    EXPECT_TRUE(parser.at_end()) << text;
    // A syntax error has already marked the test as failed on the lines above, even when the
    // caller is `error_of`. Texts for refusal cases must therefore parse completely and be turned
    // down by `compile_path_pattern`.
    if (!clause) return std::unexpected(clause.error());
    StageTypes types{*scope_, params_};
    // A pattern without a WHERE passes a null pointer. The call also changes fixture state: it
    // binds variables in the scope behind `types`, advances `counter_` and appends to `notices_`.
    return compile_path_pattern(db(), types, clause->patterns,
                                clause->where_ ? &*clause->where_ : nullptr, counter_, notices_);
  }

  // After a failure the caller gets a match with no patterns, so a test that goes on to index
  // `patterns` directly relies on this having succeeded.
  CompiledMatch compile_ok(const std::string& text) {
    auto compiled = compile(text);
    EXPECT_TRUE(compiled) << text << ": " << compiled.error().display();
    return compiled ? std::move(*compiled) : CompiledMatch{};
  }

  // Gives the full displayed message, prefix such as "engine: " included. If the text compiles,
  // the test is marked failed and the result is an empty string.
  std::string error_of(const std::string& text) {
    auto compiled = compile(text);
    EXPECT_FALSE(compiled) << text;
    return compiled ? std::string() : compiled.error().display();
  }

  // Slot 0 can be a real slot, so the 0 returned for an unknown name is no marker; the recorded
  // failure is what shows that the name was missing.
  uint16_t slot_of(const std::string& name) {
    auto found = scope_->find_visible(name);
    EXPECT_TRUE(found) << name;
    return found.value_or(0);
  }

  engine::CollectionId person_{};
  engine::CollectionId city_{};
  engine::EdgeTypeId knows_{};
  // Held in an optional so that a test can construct a new scope in place, dropping the names
  // bound so far.
  std::optional<Scope> scope_;
  ParamTable params_;
  // Number given to the next pattern, found again as `origin.first` of the slots that pattern
  // binds. It runs on across calls of `compile`: starting at 0, a MATCH of two patterns numbers
  // them 0 and 1 and leaves 2.
  uint16_t counter_ = 0;
  std::vector<std::string> notices_;
};

// The reference points into `match`, or to the static empty pattern, so `match` has to be a named
// object that outlives it. Passing the result of `compile_ok` directly would leave the reference
// dangling. An index past the end gives the empty pattern, which covers the empty match that
// `compile_ok` returns on failure.
const CompiledPattern& automaton_of(const CompiledMatch& match, size_t index) {
  static const CompiledPattern kEmpty;
  if (index >= match.patterns.size()) return kEmpty;
  const auto* automaton = std::get_if<PatternPlan::Automaton>(&match.patterns[index].plan);
  EXPECT_NE(automaton, nullptr) << "pattern " << index << " is a chain";
  return automaton ? automaton->pattern : kEmpty;
}

// Joins and edges of the links in order: "J" a join, "E" an edge.
std::string link_kinds(const std::vector<PatternLink>& links) {
  std::string kinds;
  for (const PatternLink& link : links) kinds += link.is_edge() ? 'E' : 'J';
  return kinds;
}

// A fixed pattern with no path variable, mode, selector or quantifier is planned as a chain.
// Positions keep the written order even when the arrow points left: `a` is position 0 and `b`
// position 1, and only the edge's direction records the arrow.
TEST_F(GqlCompilePathPatternTest, NodeEdgeNodeIsAChainWithItsLabelsTypesAndSlots) {
  const CompiledMatch match = compile_ok("(a:person|city|person)<-[e:knows|knows]-(b:city)");
  ASSERT_EQ(match.patterns.size(), 1u);
  const auto* chain = std::get_if<PatternPlan::Chain>(&match.patterns[0].plan);
  ASSERT_NE(chain, nullptr);
  ASSERT_EQ(chain->positions.size(), 2u);
  ASSERT_EQ(chain->edges.size(), 1u);
  ASSERT_TRUE(chain->positions[0].labels);
  // The repeated label is dropped and the first-seen order kept: `person|city|person` becomes
  // `person|city`, both in the text and in the collection ids beside it.
  EXPECT_EQ(chain->positions[0].labels->text, "person|city");
  EXPECT_EQ(chain->positions[0].labels->collections,
            (std::vector<engine::CollectionId>{person_, city_}));
  EXPECT_EQ(chain->positions[0].slot, slot_of("a"));
  EXPECT_EQ(chain->positions[1].slot, slot_of("b"));
  const PatternLink::Edge* edge = chain->edges[0].edge();
  ASSERT_NE(edge, nullptr);
  EXPECT_EQ(edge->slot, slot_of("e"));
  EXPECT_EQ(edge->direction, EdgeDirection::Left);
  EXPECT_EQ(edge->types_text, "knows");
  ASSERT_TRUE(edge->edge_types);
  ASSERT_EQ(edge->edge_types->size(), 1u);
  // A type found in the dictionary is stored by id at compile time; a name that is not found would
  // be held as `EdgeTypeRef::Name` instead.
  const auto* id = std::get_if<EdgeTypeRef::Id>(&edge->edge_types->front().ref);
  ASSERT_NE(id, nullptr);
  EXPECT_EQ(id->id, knows_);
  EXPECT_TRUE(notices_.empty());
  // The slot types are narrowed by what the pattern names: `e` can only be a `knows` edge, and `b`
  // only a node of `city`.
  EXPECT_EQ(scope_->slot(slot_of("e")).ty, GqlType::edge({knows_}));
  EXPECT_EQ(scope_->slot(slot_of("b")).ty, GqlType::node({city_}));
  // An edge without a variable has no slot; no variable binds the anonymous node either.
  const CompiledMatch bare = compile_ok("(c)-(d)");
  const auto* bare_chain = std::get_if<PatternPlan::Chain>(&bare.patterns[0].plan);
  ASSERT_NE(bare_chain, nullptr);
  EXPECT_FALSE(bare_chain->edges[0].edge()->slot);
  // An absent list means that the edge may have any type. It must not be confused with a list that
  // is present but empty.
  EXPECT_FALSE(bare_chain->edges[0].edge()->edge_types);
  EXPECT_EQ(bare_chain->edges[0].edge()->direction, EdgeDirection::Any);
}

// The shape is the same in all seven cases, two positions and one edge link with no repeat, so
// what varies is the mode, the selector, the path slot and the cost. A selector alone leaves the
// mode at `Walk`.
TEST_F(GqlCompilePathPatternTest, AKeywordOrAPathVariableMakesTheSamePatternAnAutomaton) {
  struct Case {
    const char* text;
    PathMode mode;
    std::optional<PathSelector> selector;
    bool path_slot;
  };
  const Case cases[] = {
      {"p = (a)-[e]->(b)", PathMode::Walk, std::nullopt, true},
      {"WALK (a)-[e]->(b)", PathMode::Walk, std::nullopt, false},
      {"TRAIL (a)-[e]->(b)", PathMode::Trail, std::nullopt, false},
      {"ACYCLIC (a)-[e]->(b)", PathMode::Acyclic, std::nullopt, false},
      {"ANY (a)-[e]->(b)", PathMode::Walk, PathSelector::Any, false},
      {"ANY SHORTEST (a)-[e]->(b)", PathMode::Walk, PathSelector::AnyShortest, false},
      {"ANY CHEAPEST (a)-[e COST e.w]->(b)", PathMode::Walk, PathSelector::AnyCheapest, false},
  };
  for (const Case& c : cases) {
    // Each case uses the names `a`, `e` and `b` again, so it gets a new scope in which they are
    // not yet bound.
    scope_.emplace(&db());
    const CompiledMatch match = compile_ok(c.text);
    const CompiledPattern& pattern = automaton_of(match, 0);
    EXPECT_EQ(pattern.positions.size(), 2u) << c.text;
    EXPECT_EQ(link_kinds(pattern.links), "E") << c.text;
    EXPECT_TRUE(pattern.repeats.empty()) << c.text;
    EXPECT_EQ(pattern.mode, c.mode) << c.text;
    EXPECT_EQ(pattern.selector, c.selector) << c.text;
    EXPECT_EQ(pattern.path_slot.has_value(), c.path_slot) << c.text;
    if (c.path_slot) {
      EXPECT_EQ(*pattern.path_slot, slot_of("p"));
      EXPECT_EQ(scope_->slot(*pattern.path_slot).ty, GqlType(K::Path));
    }
    // A cost is present in exactly the `ANY CHEAPEST` case; the comparison checks both directions
    // at once.
    EXPECT_EQ(pattern.cost.has_value(), c.selector == PathSelector::AnyCheapest) << c.text;
  }
}

// A repeat is given by the positions where its subpath starts and ends, and joins connect these
// ends to the nodes outside. A join links two positions without crossing an edge, so link i lies
// between positions i and i + 1 whichever kind it is.
TEST_F(GqlCompilePathPatternTest, RepeatsGetAnonymousEndsJoinedToTheirNeighbours) {
  struct Case {
    const char* text;
    size_t positions;
    const char* links;
    std::vector<std::pair<uint16_t, uint16_t>> repeats;
  };
  // The numbers follow from laying out the positions. `(a)-[e]->{1,3}(b)` gives a = 0, join,
  // anonymous 1, edge, anonymous 2, join, b = 3: four positions, "JEJ", repeat 1..2. With two
  // repeats in a row, a = 0, b = 1, c = 2, an anonymous node 3, the second repeat's ends 4 and 5,
  // and d = 6: seven positions, "JEJJEJ". In the last case the group is 1..3, since it crosses two
  // edges.
  const Case cases[] = {
      // A quantified edge right after a written node: the node, the repeat's two anonymous
      // ends, the next node joined to the end.
      {"(a)-[e]->{1,3}(b)", 4, "JEJ", {{1, 2}}},
      // A group first: an anonymous node before it.
      {"((a)-[e]->(b)){2}(c)", 4, "JEJ", {{1, 2}}},
      // A pattern ending with a group gets a final anonymous node.
      {"(a)((b)-[e]->(c)){1,2}", 4, "JEJ", {{1, 2}}},
      // A group, then a quantified edge: an anonymous node stands between the two repeats.
      {"(a)((b)-[e]->(c)){1,2}-[f]->{1,2}(d)", 7, "JEJJEJ", {{1, 2}, {4, 5}}},
      // An edge after a group starts at an anonymous node joined to the group's end.
      {"((a)-[e]->(b)-[f]->(c)){1,2}-[g]->(d)", 6, "JEEJE", {{1, 3}}},
  };
  for (const Case& c : cases) {
    scope_.emplace(&db());
    const CompiledMatch match = compile_ok(c.text);
    const CompiledPattern& pattern = automaton_of(match, 0);
    EXPECT_EQ(pattern.positions.size(), c.positions) << c.text;
    EXPECT_EQ(link_kinds(pattern.links), c.links) << c.text;
    std::vector<std::pair<uint16_t, uint16_t>> repeats;
    // Only the ends are compared here; the quantifier of a repeat is checked separately below.
    for (const Repeat& repeat : pattern.repeats) repeats.emplace_back(repeat.start, repeat.end);
    EXPECT_EQ(repeats, c.repeats) << c.text;
    // Anonymous positions have slots of their own with no name.
    for (const PatternPosition& position : pattern.positions) {
      EXPECT_LT(position.slot, scope_->slot_count()) << c.text;
    }
  }
  // The quantified edge's variable is a group variable; the nodes around it are not.
  scope_.emplace(&db());
  const CompiledMatch match = compile_ok("(a)-[e:knows]->{1,3}(b)");
  const CompiledPattern& pattern = automaton_of(match, 0);
  // `e` lies inside the repeat and gets one edge per iteration, so its type seen from outside is a
  // list of edges. `a` stands outside and stays a single node.
  EXPECT_EQ(scope_->slot(slot_of("e")).ty, GqlType::list(GqlType::edge({knows_})));
  EXPECT_EQ(scope_->slot(slot_of("a")).ty, GqlType::node({}));
  ASSERT_EQ(pattern.positions.size(), 4u);
  EXPECT_FALSE(scope_->slot(pattern.positions[1].slot).name);
  // The two ends need separate slots, because in one iteration they hold the nodes on either side
  // of the edge.
  EXPECT_NE(pattern.positions[1].slot, pattern.positions[2].slot);
  EXPECT_EQ(pattern.repeats[0].quantifier, (Quantifier{1, 3}));
  // Asked about link 1, the edge, the call gives the slots bound inside the repeat around it:
  // first those of positions 1 and 2, then the edge variable's. Position 3 is `b`, outside the
  // repeat, and so gives an empty list.
  EXPECT_EQ(
      pattern.repeat_slots(PatternElementKind::Link, 1),
      (std::vector<uint16_t>{pattern.positions[1].slot, pattern.positions[2].slot, slot_of("e")}));
  EXPECT_TRUE(pattern.repeat_slots(PatternElementKind::Position, 3).empty());
}

// One unknown label is enough to refuse the node, even beside a valid one such as `person`. Labels
// are resolved before the variable is bound, so the refused node leaves no name behind in the
// scope; binding first would make `find_visible` succeed here.
TEST_F(GqlCompilePathPatternTest, LabelsNamingNoCollectionFailBeforeTheVariableBinds) {
  EXPECT_EQ(error_of("(a:person|x)-[e]->(b)"), "engine: no collection named `x`");
  EXPECT_FALSE(scope_->find_visible("a"));
  EXPECT_EQ(error_of("(a)-[e]->(b:nowhere)"), "engine: no collection named `nowhere`");
  EXPECT_FALSE(scope_->find_visible("b"));
}

// Duplicates are removed within one edge pattern but not across them: `t|t|knows` gives one notice
// for `t`, and the separate `[:t]` gives a second with the same text.
TEST_F(GqlCompilePathPatternTest, AnEdgeTypeWithNoEdgeIsANoticeOncePerEdgePattern) {
  const CompiledMatch match = compile_ok("(a)-[e:t|t|knows]->(b)-[:t]->(c)");
  EXPECT_EQ(notices_, (std::vector<std::string>{no_edge_yet("t"), no_edge_yet("t")}));
  const auto* chain = std::get_if<PatternPlan::Chain>(&match.patterns[0].plan);
  ASSERT_NE(chain, nullptr);
  const PatternLink::Edge* edge = chain->edges[0].edge();
  EXPECT_EQ(edge->types_text, "t|knows");
  ASSERT_TRUE(edge->edge_types);
  ASSERT_EQ(edge->edge_types->size(), 2u);
  // The unresolved type stays in the list as a name, in its written place before `knows`, so that
  // it can be looked up again when the statement runs.
  const auto* name = std::get_if<EdgeTypeRef::Name>(&(*edge->edge_types)[0].ref);
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->name, "t");
  // The variable's type keeps only the types found.
  EXPECT_EQ(scope_->slot(slot_of("e")).ty, GqlType::edge({knows_}));
}

// These are the refusals that depend on how mode, selector, quantifier and COST combine. An
// unbounded quantifier is accepted once a selector, TRAIL or ACYCLIC is present, and a bounded one
// such as `{1,4}` needs none of them.
TEST_F(GqlCompilePathPatternTest, KeywordChecksAcceptAndRefuseUnboundedAndCostPatterns) {
  struct Case {
    const char* text;
    const char* error;  // null: compiles
  };
  // `Case` keeps bare pointers into this string and the next, so both must outlive the array and
  // stay unchanged while it is in use.
  const std::string r7_other = cost_names("`b`");
  const std::string r7_anonymous = cost_names("`a`");
  // `ANY CHEAPEST` wants exactly one edge step, so a lone `(a)` with none gets the same refusal as
  // a pattern with two. A quantified edge still counts as one step. `COST 2 * $1` reads no
  // variable, which is why it is accepted on an edge without a name, whereas `COST a.w + 1` on
  // such an edge is refused for reading `a`.
  const Case cases[] = {
      {"(a)-[e]->{2,}(b)", kUnboundedUnderWalk},
      {"(a)-[e]->*(b)", kUnboundedUnderWalk},
      {"WALK (a)-[e]->+(b)", kUnboundedUnderWalk},
      {"(a)((b)-[e]->(c))*(d)", kUnboundedUnderWalk},
      {"(a)-[e]->{1,4}(b)", nullptr},
      {"TRAIL (a)-[e]->*(b)", nullptr},
      {"ACYCLIC (a)-[e]->+(b)", nullptr},
      {"ANY (a)-[e]->*(b)", nullptr},
      {"ANY SHORTEST (a)-[e]->{1,}(b)", nullptr},
      {"ANY CHEAPEST (a)-[e COST e.w]->*(b)", nullptr},
      {"ANY CHEAPEST (a)-[e COST e.w * $1 + 2]->{1,8}(b)", nullptr},
      {"ANY CHEAPEST (a)-[e COST e.w]->*(b)-[f COST f.w]->(c)", kCheapestOverSeveral},
      {"ANY CHEAPEST (a)-[e COST e.w]->(b)-[f]->(c)", kCheapestOverSeveral},
      {"ANY CHEAPEST (a)", kCheapestOverSeveral},
      {"ANY CHEAPEST (a)-[e]->{1,3}(b)", kCheapestWithoutCost},
      {"(a)-[e COST e.w]->(b)", kCostWithoutCheapest},
      {"ANY SHORTEST (a)-[e COST e.w]->{1,2}(b)", kCostWithoutCheapest},
      // Refused before any predicate or COST is compiled.
      {"TRAIL (a WHERE nosuch.x = 1)-[e COST nosuch]->(b)", kCostWithoutCheapest},
      {"ANY CHEAPEST (a)-[e COST b.w]->{1,3}(b)", r7_other.c_str()},
      {"ANY CHEAPEST (a)-[COST a.w + 1]->{1,3}(b)", r7_anonymous.c_str()},
      {"ANY CHEAPEST (a)-[COST 2 * $1]->{1,3}(b)", nullptr},
      {"(a)((b)){1,2}-[e]->(c)", kRepeatWithoutEdge},
  };
  for (const Case& c : cases) {
    scope_.emplace(&db());
    auto compiled = compile(c.text);
    if (c.error == nullptr) {
      EXPECT_TRUE(compiled) << c.text << ": " << compiled.error().display();
    } else {
      // This has to be an ASSERT, because reading `error()` from a result that holds a value is
      // undefined. It ends the whole test, so later cases don't run after a miss.
      ASSERT_FALSE(compiled) << c.text;
      EXPECT_EQ(compiled.error().display(), c.error) << c.text;
    }
  }
}

TEST_F(GqlCompilePathPatternTest, TheCostSitsOnTheOneEdgeAndReadsItsSlot) {
  const CompiledMatch match = compile_ok("ANY CHEAPEST (a)-[e COST e.w]->{1,8}(b)");
  const CompiledPattern& pattern = automaton_of(match, 0);
  // The links are join, edge, join, as the quantified edge has its own anonymous ends. The edge is
  // therefore link 1 and not link 0.
  EXPECT_EQ(pattern.cost_link, 1u);
  ASSERT_TRUE(pattern.cost);
  std::vector<uint16_t> reads;
  expr_collect(*pattern.cost, reads);
  EXPECT_EQ(reads, (std::vector<uint16_t>{slot_of("e")}));
}

// The limit applies to the end of a repeat and not to the number of positions. With 65534 written
// nodes at 0..65533, the repeat takes 65534 and 65535, and `(b)` lands on 65536, yet the pattern
// compiles. One more node moves the repeat's end to 65536 and it is refused.
TEST_F(GqlCompilePathPatternTest, ARepeatEndingPastPosition65535IsRefused) {
  // Position i is the i-th (a); the quantified edge's anonymous ends follow them.
  const auto pattern_of = [](size_t nodes) {
    std::string text = "(a)";
    // The name `a` is used throughout and the edges between have no variable, so the text adds
    // positions without adding a new name for each.
    for (size_t i = 1; i < nodes; ++i) text += "-(a)";
    return text + "-[e]->{1,2}(b)";
  };
  // 65534 nodes: the repeat is 65534..65535.
  EXPECT_TRUE(compile(pattern_of(65534)));
  scope_.emplace(&db());
  // 65535 nodes: it ends at 65536.
  EXPECT_EQ(error_of(pattern_of(65535)), kTooManyPositions);
}

// Compilation has two phases: first all patterns are walked and their variables bound, then the
// predicates are compiled. That lets the WHERE inside `(a ...)` read `b`, which only the second
// pattern binds.
TEST_F(GqlCompilePathPatternTest, PredicatesCompileOnceEveryPatternIsWalked) {
  // A node predicate may read a variable a later pattern binds.
  const CompiledMatch match = compile_ok(
      "(a WHERE a.age > b.age AND a.name = 'x')-[e]->(c), (b:person)-[f]->(c) "
      "WHERE a.age > 1 AND c.zip = 2 AND e.w = f.w");
  ASSERT_EQ(match.patterns.size(), 2u);
  const auto* chain = std::get_if<PatternPlan::Chain>(&match.patterns[0].plan);
  ASSERT_NE(chain, nullptr);
  const std::vector<Conjunct>& own = chain->positions[0].conjuncts;
  // The AND at the top of a predicate is split, and each part records the slots it reads: `a.age >
  // b.age` reads `a` and `b`, while `a.name = 'x'` reads `a` alone.
  ASSERT_EQ(own.size(), 2u);
  EXPECT_EQ(own[0].reads, (std::vector<uint16_t>{slot_of("a"), slot_of("b")}));
  EXPECT_EQ(own[1].reads, (std::vector<uint16_t>{slot_of("a")}));
  // Compiling leaves `taken` unset on the conjunct.
  EXPECT_FALSE(own[0].taken);
  ASSERT_EQ(match.where.size(), 3u);
  EXPECT_EQ(match.where[0].reads, (std::vector<uint16_t>{slot_of("a")}));
  EXPECT_EQ(match.where[1].reads, (std::vector<uint16_t>{slot_of("c")}));
  // This conjunct reads an edge from each pattern, so it belongs to the match as a whole and to
  // neither pattern alone.
  EXPECT_EQ(match.where[2].reads, (std::vector<uint16_t>{slot_of("e"), slot_of("f")}));
  // Both patterns share c; the second's positions are numbered by the counter.
  EXPECT_EQ(counter_, 2);
  EXPECT_EQ(scope_->slot(slot_of("b")).origin.first, 1);
  EXPECT_EQ(scope_->slot(slot_of("f")).origin.second, 1);
  // A refusal in the second pattern's walk wins over the first's predicate failing.
  scope_.emplace(&db());
  EXPECT_EQ(error_of("(x WHERE zz = 1), (y)-[g]->*(z)"), kUnboundedUnderWalk);
  scope_.emplace(&db());
  // The same unknown `zz` is reported once the second pattern is bounded. This shows that the
  // predicate does fail by itself and that the result above comes from the order of the phases.
  EXPECT_NE(error_of("(x WHERE zz = 1), (y)-[g]->(z)").find("zz"), std::string::npos);
}

// The counter is a `uint16_t` and wraps without an error: the first pattern takes 65535, the
// increment gives 0, the second pattern takes 0, and the counter ends at 1.
TEST_F(GqlCompilePathPatternTest, APatternCounterNearItsEndWraps) {
  counter_ = 65535;
  compile_ok("(a)-[e]->(b), (c)");
  EXPECT_EQ(counter_, 1);
  EXPECT_EQ(scope_->slot(slot_of("a")).origin.first, 65535);
  EXPECT_EQ(scope_->slot(slot_of("c")).origin.first, 0);
}

// A group variable has two views. A predicate written inside the group reads the element of the
// current iteration, so `b.age` is a plain property there; in the WHERE of the MATCH the same name
// is a list and `b.age` is refused.
TEST_F(GqlCompilePathPatternTest, AGroupsPredicateReadsItsElementsTheMatchWhereTheirLists) {
  const CompiledMatch match =
      compile_ok("(a)((b:person WHERE b.age > 1)-[e WHERE e.w = b.age]->(c)){1,2}(d)");
  const CompiledPattern& pattern = automaton_of(match, 0);
  ASSERT_EQ(pattern.positions.size(), 4u);
  // `(a)` is position 0, so the group's first node `b` is position 1 and carries the predicate
  // written in its parentheses. The links are join, edge, join, which puts the edge's predicate on
  // link 1.
  ASSERT_EQ(pattern.positions[1].conjuncts.size(), 1u);
  EXPECT_EQ(pattern.positions[1].conjuncts[0].reads, (std::vector<uint16_t>{slot_of("b")}));
  ASSERT_EQ(pattern.links[1].edge()->conjuncts.size(), 1u);
  EXPECT_EQ(scope_->slot(slot_of("b")).ty, GqlType::list(GqlType::node({person_})));
  // Outside the group the same variable is the list of every iteration's element.
  scope_.emplace(&db());
  const std::string error = error_of("(a)((b:person)-[e]->(c)){1,2}(d) WHERE b.age > 1");
  // `rfind` with a start of 0 can match only at the beginning, so this is a prefix test; the rest
  // of the message is left open.
  EXPECT_EQ(error.rfind("variable `b` is a group variable", 0), 0u) << error;
}

}  // namespace gql_compile_pattern_test
}  // namespace zorvial::lang
