// Query parts parsed and planned through plan_match (and plan_return_exists for a RETURN's
// EXISTS) over the seed planners' catalog: person (name, age, zip, loc, pt, bio, emb) with
// ready indexes on age, zip, loc, pt and bio, a building one on name and one over lower(name);
// city (zip) with none. Each case reads a one-line-per-step dump of the steps or the error.
#include "lang/src/gql/plan/match_planner.h"

#include <string>
#include <vector>

#include "lang/src/gql/bind/expr_type.h"
#include "lang/src/gql/bind/gql_expr_text.h"
#include "lang/src/syntax/lexer/lexer.h"
#include "lang/src/syntax/sql/parser.h"
#include "lang/tests/gql/plan/seeds/lineage_fixture.h"
#include "lang/tests/support/small_stack.h"

namespace zorvial::lang {
namespace gql_match_planner_test {

// Both strings are compared as they stand. `body` must be closed by a RETURN, and `expected` is
// the whole dump, where each step ends in a newline, or an error text without one.
struct PlanCase {
  const char* body;
  const char* expected;
};

// One planning run at a time lives in the inherited `state_`: plan() replaces it, and it stays
// readable afterwards, so a test can look into the scope, the expressions or the parameter table
// of the last body it planned.
class GqlMatchPlannerTest : public testing::LineageFixture {
 protected:
  void SetUp() override {
    LineageFixture::SetUp();
    state_.emplace(db());  // an empty scope: the statements bind their own variables
  }

  // A slot without a name prints as its number. An edge variable met a second time gets such a
  // slot, so slot 3 shows as `#3`, and so do the hidden slots of EXISTS.
  std::string slot_name(uint16_t slot) const {
    const Slot& record = state_->scope.slot(slot);
    return record.name ? *record.name : "#" + std::to_string(slot);
  }

  // The text is the one the planner recorded with the plan, not a fresh rendering of the
  // expression, so the expected strings also pin what the planner records.
  std::string text(ExprId id) const { return state_->plan.expr_texts.at(id); }

  // Appends to `out` one line per step. A step that owns an inner plan ends its own line, calls
  // dump again with two more spaces of indent and continues past the shared newline at the bottom
  // of the loop; falling through would leave a blank line after the nested steps.
  void dump(const std::vector<PlanStep>& steps, const std::string& indent, std::string& out) const {
    for (const PlanStep& step : steps) {
      out += indent;
      if (const auto* seed = std::get_if<SeedStep>(&step.step)) {
        out += "Seed " + slot_name(seed->slot) + ": ";
        switch (seed->source) {
          case SeedStep::Source::KeyLookup:
            out += "key " + text(seed->argument);
            break;
          // The source and the description have to agree: std::get throws when an Index seed
          // carries another kind of description. One seed may combine several indexes, and each
          // entry prints its name and the condition it answers before the charges common to them.
          case SeedStep::Source::Index: {
            const auto& description = std::get<SeedStep::IndexDescription>(seed->description);
            out += "index";
            for (const auto& entry : description.entries) {
              out += " `" + entry.index + "` (" + entry.text + ")";
            }
            out += " -- " + description.charges;
            break;
          }
          case SeedStep::Source::Bound:
            out += "bound";
            break;
          case SeedStep::Source::Scan:
            out += "scan";
            break;
        }
        // A node without a label has no collection text, which is why a key lookup on a bare `(n)`
        // prints `Seed n: key 'k'` with no `of`.
        out += seed->collections.text.empty() ? "" : " of " + seed->collections.text;
      } else if (const auto* expand = std::get_if<ExpandStep>(&step.step)) {
        // Indexed by the step's direction: 0 is `->`, 1 is `<-`, 2 is undirected. The near slot is
        // printed first, so the arrow is seen from the side already reached: `(a)-[e]->(b)` seeded
        // at b prints `Expand b<-a edge e`.
        static const char* kDirections[] = {"->", "<-", "-"};
        out += std::string(expand->far_bound ? "ExpandInto " : "Expand ") +
               slot_name(expand->near_slot) + kDirections[expand->direction] +
               slot_name(expand->far_slot);
        // An edge without a variable, as in `-[]->`, has no slot and prints none.
        if (expand->edge_slot) out += " edge " + slot_name(*expand->edge_slot);
        if (!expand->edge_type_text.empty()) out += " :" + expand->edge_type_text;
        if (expand->edge_filter) out += " edge filter " + text(*expand->edge_filter);
        // The far filter is the predicate written inside the far node's own parentheses; a
        // condition from the trailing WHERE shows up as a Filter step instead.
        if (expand->far_filter) out += " far filter " + text(*expand->far_filter);
      } else if (const auto* filter = std::get_if<FilterStep>(&step.step)) {
        // Indexed by the numeric value of the placement, so these labels must keep the order of
        // that enum's members; a member added or moved there needs the same change here.
        static const char* kPlacements[] = {"after seed", "after pattern", "FILTER", "outer WHERE",
                                            "HAVING"};
        out += "Filter " + text(filter->predicate) + " (" +
               kPlacements[static_cast<int>(filter->placement)] + ")";
      } else if (const auto* exists = std::get_if<ExistsApplyStep>(&step.step)) {
        out += "ExistsApply";
        // With a hidden slot the apply only records its answer for a later expression to read.
        // Without one it is itself the filter, and NOT marks the negated form.
        if (exists->hidden_slot) out += " into " + slot_name(*exists->hidden_slot);
        if (exists->negated) out += " NOT";
        out += "\n";
        dump(exists->inner, indent + "  ", out);
        continue;
      } else if (const auto* optional = std::get_if<OptionalApplyStep>(&step.step)) {
        out += "OptionalApply nulls";
        for (uint16_t slot : optional->null_slots) out += " " + slot_name(slot);
        out += "\n";
        dump(optional->inner, indent + "  ", out);
        continue;
      } else if (const auto* call = std::get_if<CallApplyStep>(&step.step)) {
        out += "CallApply out";
        for (uint16_t slot : call->output_slots) out += " " + slot_name(slot);
        out += "\n";
        dump(call->inner, indent + "  ", out);
        continue;
      } else if (const auto* project = std::get_if<ProjectStep>(&step.step)) {
        // Only the width is printed, so a case can tell how many columns are carried but not which
        // expressions fill them.
        out += "Project width " + std::to_string(project->width);
      } else if (const auto* op = std::get_if<StageOp>(&step.step)) {
        if (const auto* let = std::get_if<StageOp::Let>(&op->op)) {
          out += "Let";
          // An assignment holds the expression first and the slot second, the reverse of the
          // printed `x := 1`.
          for (const auto& [expr, slot] : let->assignments) {
            out += " " + slot_name(slot) + " := " + text(expr);
          }
        } else if (const auto* unnest = std::get_if<StageOp::Unnest>(&op->op)) {
          out += "Unnest " + slot_name(unnest->element_slot) + " IN " + text(unnest->list);
        } else {
          // Other stage operations print only this word; the ORDER BY inside a CALL body is seen
          // this way.
          out += "StageOp";
        }
      } else {
        // A step kind without a branch above still yields a line, so it breaks the comparison
        // instead of vanishing from the dump.
        out += "other";
      }
      out += "\n";
    }
  }

  // ASSERT macros cannot be used in a function that returns a value, so a failure is recorded with
  // EXPECT and an empty part is returned for the caller to go on with.
  GqlPart parse_part(const std::string& text) {
    auto tokens = tokenize(text);
    EXPECT_TRUE(tokens) << text;
    if (!tokens) return GqlPart{};
    Parser parser(std::move(*tokens));
    parser.gql_mode = true;
    auto part = parser.parse_gql_part();
    // The streamed message is evaluated only when the check fails, so error() is not called on a
    // part that parsed.
    EXPECT_TRUE(part) << text << ": " << part.error().display();
    return part ? std::move(*part) : GqlPart{};
  }

  // Plans the statements of `body` (a part closed by RETURN) and the EXISTS of its RETURN; the
  // dump of the steps or the error's display text.
  std::string plan(const std::string& body) {
    // Each body starts from a new scope and plan. Without this, slot numbers such as `#3` and the
    // recorded texts would depend on the bodies planned before.
    state_.emplace(db());
    notices_.clear();
    part_ = parse_part(body);
    uint16_t counter = 0;
    auto planned = plan_match(*state_, part_.statements, 1, counter, notices_);
    // Errors come back in the same string as dumps, so one EXPECT_EQ serves for both outcomes.
    if (!planned) return planned.error().display();
    // Must follow plan_match: the EXISTS of a RETURN reads variables that the statements bind,
    // such as `a` in `RETURN EXISTS { MATCH (a)-[]->(b) }`.
    auto exists = plan_return_exists(*state_, part_.ret, 1, counter, notices_);
    if (!exists) return exists.error().display();
    std::string out;
    dump(state_->plan.steps, "", out);
    return out;
  }

  // Goes on after a mismatch and names the body that caused it. Afterwards `state_` holds the last
  // case, which matters to a test that inspects it next.
  void expect_plans(std::span<const PlanCase> cases) {
    for (const PlanCase& c : cases) EXPECT_EQ(plan(c.body), c.expected) << c.body;
  }

  GqlPart part_;
  std::vector<std::string> notices_;
};

TEST_F(GqlMatchPlannerTest, RefusesALabelScanThatTestsEveryRow) {
  const std::string tail =
      "; or start the pattern from a key (`_key = ...`) or from a bound variable; or, to scan "
      "on purpose, test it after the pattern with FILTER (`MATCH (n IS site) FILTER n.rating > "
      "4` reads every row of the label and is budgeted, design §2.6)";
  // Callers pass the label and property with their backticks, because the text for a node without
  // a label, `every collection`, has none.
  auto refusal = [&](const std::string& label, const std::string& property,
                     const std::string& suggestion) {
    return "unsupported: a label scan of " + label + " with a predicate on " + property +
           ": no index answers it, and a scan that reads every row to test it is refused (GQL "
           "profile Q5, QL_CONTRACT §6). " +
           suggestion + tail;
  };
  EXPECT_EQ(plan("MATCH (a:person WHERE a.name = 'x') RETURN a.name AS name"),
            refusal("`person`", "`name`", "CREATE INDEX ON person USING btree (name) answers it"));
  // The form of the predicate picks the suggested index: gist for ST_DWithin, btree for the
  // equality above. The ST_Distance comparison below gets no DDL at all, only the advice to rank
  // by distance.
  EXPECT_EQ(plan("MATCH (a:city WHERE ST_DWithin(a.zip, ST_MakePoint(1, 2)::geography, 5)) "
                 "RETURN a.zip AS z"),
            refusal("`city`", "`zip`", "CREATE INDEX ON city USING gist (zip) answers it"));
  EXPECT_EQ(plan("MATCH (a:city WHERE ST_Distance(a.zip, ST_MakePoint(1, 2)::geography) < 5) "
                 "RETURN a.zip AS z"),
            refusal("`city`", "`zip`",
                    "no index answers a distance as a filter; ORDER BY the distance with a "
                    "LIMIT ranks through one"));
  // No seed for an inequality, a building index or one over lower(name).
  EXPECT_EQ(plan("MATCH (p:person WHERE p.age <> 30) RETURN p.age AS a"),
            refusal("`person`", "`age`", "CREATE INDEX ON person USING btree (age) answers it"));
  EXPECT_EQ(plan("MATCH (p:person WHERE lower(p.name) = 'x') RETURN p.age AS a"),
            refusal("`person`", "`name`", "CREATE INDEX ON person USING btree (name) answers it"));
  // Two labels, or none: no one DDL answers it.
  EXPECT_EQ(plan("MATCH (a:person|city WHERE a.zip = 3) RETURN a.zip AS z"),
            refusal("`person|city`", "`zip`", "a scalar index on one label's field answers it"));
  EXPECT_EQ(plan("MATCH (a WHERE a.zip = 3) RETURN a.zip AS z"),
            refusal("every collection", "`zip`", "a scalar index on one label's field answers it"));
}

TEST_F(GqlMatchPlannerTest, QuotesTheSuggestedDdlWhenANameIsNotSimple) {
  using engine::Kind;
  table("Odd \"T\"", {{"My Col", Kind{Kind::Int}}});
  // A doubled quote inside a quoted name stands for one quote, so the table matched is `Odd "T"`.
  // The suggested statement has to double it again to be valid when pasted.
  const std::string text =
      plan("MATCH (a:\"Odd \"\"T\"\"\" WHERE a.\"My Col\" = 1) RETURN 1 AS one");
  EXPECT_NE(text.find("CREATE INDEX ON \"Odd \"\"T\"\"\" USING btree (\"My Col\") answers it"),
            std::string::npos)
      << text;
}

TEST_F(GqlMatchPlannerTest, SeedsTheBestNodeAndExpandsFromIt) {
  // In the first case city has no index on zip, so b cannot be seeded by its own predicate; a is
  // scanned and `b.zip = 1` is tested on arrival as a far filter. The third case keeps a from
  // being scanned although its condition stands in the trailing WHERE. Only equality on `_key`
  // makes a key lookup: `p._key > 'a'` sends the seed to c. When the seed is in the middle of a
  // path, as with c in a, b, c, d, the steps go right to d first, then back to b and a.
  const PlanCase cases[] = {
      {"MATCH (a:person)-[e]->(b:city WHERE b.zip = 1) RETURN 1 AS one",
       "Seed a: scan of person\nExpand a->b edge e far filter (b.zip = 1)\n"},
      {"MATCH (a:person WHERE a.name = 'x')-[e]->(b:city) RETURN 1 AS one",
       "Seed b: scan of city\nExpand b<-a edge e far filter (a.name = 'x')\n"},
      {"MATCH (a:person)-[e]->(b:city) WHERE a.name = 'x' RETURN 1 AS one",
       "Seed b: scan of city\nExpand b<-a edge e\nFilter (a.name = 'x') (after pattern)\n"},
      {"MATCH (p:person WHERE 30 < p.age) RETURN 1 AS one",
       "Seed p: index `person_age` (age > 30) -- scalar_postings of person\n"},
      {"MATCH (p:person WHERE p.age > 30 AND p.zip = 1) RETURN 1 AS one",
       "Seed p: index `person_age` (age > 30) `person_zip` (zip = 1) -- scalar_postings of "
       "person\n"},
      {"MATCH (p:person WHERE p._key = $1) RETURN 1 AS one", "Seed p: key $1 of person\n"},
      {"MATCH (p:person WHERE p._key = NULL) RETURN 1 AS one", "Seed p: key NULL of person\n"},
      {"MATCH (p:person WHERE p._key > 'a')-[e]->(c:city) RETURN 1 AS one",
       "Seed c: scan of city\nExpand c<-p edge e far filter (p._key > 'a')\n"},
      // An equality wins over an earlier node's range; between equalities the earlier node.
      {"MATCH (a:person WHERE a.age > 3)-[e]->(b:person WHERE b.zip = 1) RETURN 1 AS one",
       "Seed b: index `person_zip` (zip = 1) -- scalar_postings of person\n"
       "Expand b<-a edge e far filter (a.age > 3)\n"},
      {"MATCH (a:person WHERE a.zip = 2)-[e]->(b:person WHERE b.zip = 1) RETURN 1 AS one",
       "Seed a: index `person_zip` (zip = 2) -- scalar_postings of person\n"
       "Expand a->b edge e far filter (b.zip = 1)\n"},
      // A WHERE conjunct on a node not seeded waits for the trailing filter.
      {"MATCH (a:person WHERE a.age > 30)-[e]->(b) WHERE b.zip = 1 RETURN 1 AS one",
       "Seed a: index `person_age` (age > 30) -- scalar_postings of person\nExpand a->b edge e\n"
       "Filter (b.zip = 1) (after pattern)\n"},
      {"MATCH (a)-[]->(b)-[]->(c:person WHERE c._key = 'k')-[]->(d) RETURN 1 AS one",
       "Seed c: key 'k' of person\nExpand c->d\nExpand c<-b\nExpand b<-a\n"},
      // A node without a label is still a key lookup.
      {"MATCH (n WHERE n._key = 'k') RETURN 1 AS one", "Seed n: key 'k'\n"},
      // A second pattern sharing a node starts from it; a bound far node is an ExpandInto; an
      // edge variable met twice is a fresh slot equal to it.
      {"MATCH (a:person WHERE a._key = 'k')-[e]->(b), (b)-[f]->(c) RETURN 1 AS one",
       "Seed a: key 'k' of person\nExpand a->b edge e\nSeed b: bound\nExpand b->c edge f\n"},
      {"MATCH (a:person WHERE a._key = 'k')-[e]->(b) MATCH (b)-[e]->(a) RETURN 1 AS one",
       "Seed a: key 'k' of person\nExpand a->b edge e\nSeed b: bound\n"
       "ExpandInto b->a edge #3 edge filter (#3 = e)\n"},
  };
  // In the last case a, e and b take slots 0 to 2, so the second `e` gets slot 3 and the edge
  // filter `#3 = e` makes both the same edge.
  expect_plans(cases);
  // A key of another type is refused while planning, not converted, whereas `_key = NULL` above
  // still plans as a lookup.
  EXPECT_EQ(plan("MATCH (p:person WHERE p._key = 5) RETURN 1 AS one"),
            "unsupported: `_key` is text and is compared with Int(5): a key seed looks up a text "
            "key");
}

TEST_F(GqlMatchPlannerTest, MovesFiltersIntoTopLevelSeedsOnly) {
  // Once moved into the seed, the condition leaves no Filter step behind. For the OPTIONAL case
  // take a b with zip 1 and age 2: the Filter drops the row, but the same test inside the
  // OptionalApply would turn b into null and let the row of a through.
  const PlanCase cases[] = {
      {"MATCH (p:person) FILTER p.age > 30 RETURN 1 AS one",
       "Seed p: index `person_age` ((p.age > 30) -- moved from FILTER by lineage) -- "
       "scalar_postings of person\n"},
      // The seed inside an OptionalApply is not searched: dropping a row stays a Filter.
      {"MATCH (a:city WHERE a._key = 'k') OPTIONAL MATCH (b:person WHERE b.zip = 1) FILTER b.age "
       "> 3 RETURN 1 AS one",
       "Seed a: key 'k' of city\nOptionalApply nulls b\n"
       "  Seed b: index `person_zip` (zip = 1) -- scalar_postings of person\n"
       "Filter (b.age > 3) (FILTER)\n"},
  };
  expect_plans(cases);
  // Reads the state left by the last case, so the OPTIONAL case has to stay last: there a is slot
  // 0 and b is slot 1.
  EXPECT_TRUE(state_->scope.slot(1).nullable);
}

TEST_F(GqlMatchPlannerTest, PlansLinearStatements) {
  // The CALL case sorts by `b.age`, which it does not return: the body first projects two columns,
  // z and the sort key, and after the sort cuts the row to the one column that goes out.
  const PlanCase cases[] = {
      {"LET x = 1, y = 2 RETURN x", "Let x := 1 y := 2\n"},
      {"LET x = 1 LET x2 = x + 1 RETURN x2", "Let x := 1\nLet x2 := (x + 1)\n"},
      {"FOR v IN [1, 2] RETURN v", "Unnest v IN [1, 2]\n"},
      {"MATCH (a:person WHERE a._key = 'k') CALL (a) { MATCH (a)-[e]->(b) RETURN b.zip AS z "
       "ORDER BY b.age } FILTER z > 1 RETURN z",
       "Seed a: key 'k' of person\nCallApply out z\n  Seed a: bound\n  Expand a->b edge e\n"
       "  Project width 2\n  StageOp\n  Project width 1\nFilter (z > 1) (FILTER)\n"},
  };
  expect_plans(cases);
  struct ErrorCase {
    const char* body;
    const char* error;
  };
  const ErrorCase errors[] = {
      {"LET x = 1, y = x + 1 RETURN y",
       "`y` reads `x`, which the same LET assigns: every expression of one LET reads the scope "
       "before it; write a second LET (`LET x = ... LET y = ...`) (SQLSTATE 42703)"},
      {"FOR v IN 5 RETURN v", "FOR v IN 5: 5 is BIGINT, not a list (SQLSTATE 42804)"},
      {"CALL (z) { MATCH (a:person WHERE a._key = 'k') RETURN a.zip AS q } RETURN q",
       "CALL imports `z`, which is not bound before the CALL (SQLSTATE 42703)"},
  };
  for (const ErrorCase& c : errors) EXPECT_EQ(plan(c.body), c.error) << c.body;
  // A body returning its import under that name clashes with the name outside.
  const std::string clash = plan("LET z = 1 CALL (z) { LET w = z RETURN z } RETURN z");
  // Only the SQLSTATE for a duplicate name is matched, not the wording around it.
  EXPECT_NE(clash.find("42712"), std::string::npos) << clash;
  // A FOR over a parameter types it as a list.
  EXPECT_EQ(plan("FOR v IN $1 RETURN v"), "Unnest v IN $1\n");
  // Fatal on purpose, since the next line reads element 0.
  ASSERT_EQ(state_->param_table.size(), 1u);
  EXPECT_EQ(state_->param_table[0].type.kind(), engine::GqlType::Kind::List);
}

TEST_F(GqlMatchPlannerTest, PlacesExistsSubqueries) {
  // The first EXISTS reads only a, so it runs before the expansion to b. In the OR case it must
  // not drop rows, as `a.zip = 1` may still accept them. The hidden slot is #0 there, ahead of the
  // pattern's own variables, but #1 in the LET and RETURN cases, where a already holds slot 0.
  const PlanCase cases[] = {
      // A whole conjunct filters right after the seed its body names.
      {"MATCH (a:person WHERE a._key = 'k')-[e]->(b) WHERE EXISTS { MATCH (a)-[]->(c) } "
       "RETURN 1 AS one",
       "Seed a: key 'k' of person\nExistsApply\n  Seed a: bound\n  Expand a->c\n"
       "Expand a->b edge e\n"},
      // Inside an OR it writes a hidden slot the trailing filter reads.
      {"MATCH (a:person WHERE a._key = 'k')-[e]->(b) WHERE (EXISTS { MATCH (b)->(c) }) OR a.zip "
       "= 1 RETURN 1 AS one",
       "Seed a: key 'k' of person\nExpand a->b edge e\nExistsApply into #0\n  Seed b: bound\n"
       "  Expand b->c\nFilter (#0 OR (a.zip = 1)) (after pattern)\n"},
      {"MATCH (a:person WHERE a._key = 'k') FILTER EXISTS { MATCH (a)->(b) } AND NOT EXISTS { "
       "MATCH (a)<-(c) } RETURN 1 AS one",
       "Seed a: key 'k' of person\nExistsApply\n  Seed a: bound\n  Expand a->b\n"
       "ExistsApply NOT\n  Seed a: bound\n  Expand a<-c\n"},
      {"MATCH (a:person WHERE a._key = 'k') LET v = EXISTS { MATCH (a)->(b) } RETURN v",
       "Seed a: key 'k' of person\nExistsApply into #1\n  Seed a: bound\n  Expand a->b\n"
       "Let v := #1\n"},
      // Two equal EXISTS in one RETURN share one apply and one slot.
      {"MATCH (a:person WHERE a._key = 'k') RETURN EXISTS { MATCH (a)-[]->(b) } AS x, EXISTS "
       "{ MATCH (a)-[]->(b) } AS y",
       "Seed a: key 'k' of person\nExistsApply into #1\n  Seed a: bound\n  Expand a->b\n"},
  };
  expect_plans(cases);
  EXPECT_EQ(plan("MATCH (a:person WHERE a._key = 'k') FILTER EXISTS { CALL () { MATCH (b:person "
                 "WHERE b._key = 'j') RETURN b.zip AS z } } RETURN 1 AS one"),
            "unsupported: CALL inside an EXISTS body: an EXISTS asks only whether a row exists, "
            "so write the CALL's MATCH in the EXISTS body itself");
  const std::string quantified = plan(
      "MATCH (a:person WHERE a._key = 'k') ((x WHERE EXISTS { MATCH (x)->(y) })-[]->(z)){1,3} "
      "RETURN 1 AS one");
  EXPECT_NE(quantified.find("EXISTS { ... } in the WHERE of an element inside a quantifier"),
            std::string::npos)
      << quantified;
}

// Deferred element predicates joined into one trailing filter: within the parser's depth they
// plan, print and type on a small stack; beyond it they are refused.
TEST_F(GqlMatchPlannerTest, CapsTheDepthOfAPlannedConjunction) {
  // Every `a` node is found by its key, but its `age = z.age` cannot be tested until z, written
  // last, is bound. The conditions therefore wait and are joined with AND: 200 patterns give 199
  // ANDs, under the 256 operators named in the refusal, and 300 give 299, over it.
  auto body = [](int patterns) {
    std::string text = "MATCH ";
    for (int index = 0; index < patterns; ++index) {
      const std::string a = "a" + std::to_string(index);
      text += "(" + a + ":person WHERE " + a + "._key = 'k" + std::to_string(index) + "' AND " + a +
              ".age = z.age), ";
    }
    return text + "(z:person WHERE z._key = 'z') RETURN 1 AS one";
  };
  std::string refused;
  std::string planned;
  testing::run_on_small_stack([&] {
    // The refused body goes first, because the checks below read `state_` and need it to hold the
    // plan of the 200 patterns.
    refused = plan(body(300));
    planned = plan(body(200));
    // Relies on the joined filter being the last step; std::get throws if another kind of step
    // ends the plan.
    const auto& filter = std::get<FilterStep>(state_->plan.steps.back().step);
    const GqlExpr& joined = state_->plan.exprs[filter.predicate];
    EXPECT_LE(planned_expr_height(joined), kMaxPlannedFilterDepth);
    auto type = type_of(state_->scope, joined);
    // A failure here leaves only the lambda, so the comparisons after it still run.
    ASSERT_TRUE(type) << type.error().display();
    EXPECT_EQ(type->sql_name(), "BOOLEAN");
    // The text itself does not matter: the point is that printing so deep an expression completes
    // on the small stack.
    EXPECT_FALSE(gql_expr_text(joined, state_->scope.slots()).empty());
  });
  EXPECT_EQ(refused,
            "unsupported: a filter the planner joins chains more than 256 operators: split its "
            "conditions over several MATCH or FILTER statements");
  // The placement label proves that a plan came back and not an error; the full dump of 200
  // patterns is too long to spell out.
  EXPECT_NE(planned.find("(after pattern)"), std::string::npos);
}

}  // namespace gql_match_planner_test
}  // namespace zorvial::lang
