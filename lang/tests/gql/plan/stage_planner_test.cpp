// The RETURN of one stage planned over a hand-bound scope (n, m: person nodes; e: an edge;
// d: a doc node; xs: a list of BIGINT), against a catalog of person (name TEXT, age BIGINT, city
// TEXT) and doc (emb VECTOR(3)). Each case reads the steps appended, the output scope or the
// error's display text.
#include "lang/src/gql/plan/stage_planner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lang/src/gql/bind/gql_expr_text.h"
#include "lang/src/syntax/lexer/lexer.h"
#include "lang/src/syntax/sql/parser.h"
#include "lang/tests/sql/compile_fixture.h"

namespace zorvial::lang {
namespace gql_stage_planner_test {

using engine::GqlType;
using K = GqlType::Kind;

// A compact dump of the steps appended: one line per step.
std::string describe_steps(const GqlPlan& plan, const std::vector<PlanStep>& steps) {
  std::string out;
  // An empty list joins to an empty string, which is why a grouping without aggregates prints as
  // `Aggregate[n.city | ]`.
  auto join = [&](const std::vector<std::string>& texts) {
    std::string joined;
    for (const std::string& text : texts) joined += (joined.empty() ? "" : ", ") + text;
    return joined;
  };
  // An ExprId is an index into the texts of the plan that made it, so steps must be dumped
  // together with their own plan.
  auto ids = [&](const std::vector<ExprId>& list) {
    std::vector<std::string> texts;
    for (ExprId id : list) texts.push_back(plan.expr_texts[id]);
    return join(texts);
  };
  for (const PlanStep& step : steps) {
    if (const auto* project = std::get_if<ProjectStep>(&step.step)) {
      out += "Project[" + ids(project->columns) + "]\n";
    } else if (const auto* filter = std::get_if<FilterStep>(&step.step)) {
      out += "Filter[" + plan.expr_texts[filter->predicate] + "]\n";
    } else if (const auto* op = std::get_if<StageOp>(&step.step)) {
      if (const auto* aggregate = std::get_if<StageOp::Aggregate>(&op->op)) {
        out += "Aggregate[" + join(aggregate->key_texts) + " | " + join(aggregate->descriptions) +
               "] width " + std::to_string(aggregate->width) + "\n";
      } else if (std::holds_alternative<StageOp::Distinct>(op->op)) {
        out += "Distinct\n";
      } else if (const auto* sort = std::get_if<StageOp::Sort>(&op->op)) {
        out += "Sort[" + join(sort->key_texts) + "]";
        // The condition decides whether the early stop is printed; its text is optional, and a
        // missing text is shown as TRUE.
        if (sort->early_stop_condition) {
          out += " early stop " + sort->early_stop.value_or("TRUE");
        }
        out += "\n";
      } else if (const auto* page = std::get_if<StageOp::Page>(&op->op)) {
        // A missing count prints as "-", which keeps it apart from a literal 0. Parameter indexes
        // count from zero here, so index 2 prints as `$3`.
        auto count = [](const std::optional<PageCount>& c) -> std::string {
          if (!c) return "-";
          if (const auto* literal = std::get_if<PageCount::Literal>(&c->count)) {
            return std::to_string(literal->value);
          }
          return "$" + std::to_string(std::get<PageCount::Param>(c->count).index + 1);
        };
        out += "Page[" + count(page->offset) + " " + count(page->limit) + "]\n";
      } else {
        out += "StageOp\n";
      }
    } else {
      // Steps the dump does not know still leave a line, so an unexpected extra step breaks the
      // comparison instead of vanishing.
      out += "other\n";
    }
  }
  return out;
}

// Parses a RETURN, plans it over the bound scope and compares the dumped steps or the error text.
// plan() does both halves; a test that has to alter the parsed clause or add a HAVING fills part_
// itself and calls plan_parsed(). The plan and its steps start anew on each call, but scope_ and
// params_ live for the whole test, so a hidden slot or a recorded parameter carries over to later
// calls.
class GqlStagePlannerTest : public testing::CompileFixture {
 protected:
  void SetUp() override {
    // Has to come first, since the tables and the scope below use the database of the base
    // fixture.
    CompileFixture::SetUp();
    using engine::Kind;
    person_ =
        table("person",
              {{"name", Kind{Kind::Text}}, {"age", Kind{Kind::Int}}, {"city", Kind{Kind::Text}}});
    doc_ = table("doc", {{"emb", Kind{Kind::Vector, 3}}});
    scope_.emplace(&db());
    // The order of binding fixes the slot numbers: n is 0, m 1, e 2, d 3 and xs 4. A test that
    // hides slot 2, and the column order of `RETURN *`, depend on it.
    bind("n", GqlType::node({person_}));
    bind("m", GqlType::node({person_}));
    bind("e", GqlType::edge({}));
    bind("d", GqlType::node({doc_}));
    bind("xs", GqlType::list(GqlType(K::Int)));
  }

  void bind(const std::string& name, GqlType type) {
    // A failed ASSERT leaves only this helper, not SetUp, so the remaining names are still bound.
    auto slot = scope_->bind(Slot{std::move(type), name, SlotOrigin::pattern(0, 0), false});
    ASSERT_TRUE(slot) << slot.error().display();
  }

  GqlPart parse_part(const std::string& text) {
    auto tokens = tokenize(text);
    EXPECT_TRUE(tokens) << text;
    // EXPECT_TRUE records the failure and goes on, so the missing tokens must be caught here
    // before they are moved from.
    if (!tokens) return GqlPart{};
    Parser parser(std::move(*tokens));
    parser.gql_mode = true;
    auto part = parser.parse_gql_part();
    // The streamed message is evaluated only when the check fails, so error() is not called on a
    // good result.
    EXPECT_TRUE(part) << text << ": " << part.error().display();
    return part ? std::move(*part) : GqlPart{};
  }

  // Plans the RETURN of `text`; the dump of its steps, or the error's display text.
  std::string plan(const std::string& text, StageReader reader, bool postgres_names = false,
                   SortSeedPlanner seed_planner = {}) {
    part_ = parse_part(text);
    return plan_parsed(reader, postgres_names, std::move(seed_planner), nullptr);
  }

  std::string plan_parsed(StageReader reader, bool postgres_names, SortSeedPlanner seed_planner,
                          const AstExpr* having) {
    plan_ = GqlPlan{};
    steps_.clear();
    StageRequest request;
    // The request points into part_, which is why the parsed clause is a member and must stay
    // unchanged until planning is done.
    request.ret = &part_.ret;
    // This is the number that the refusals quote as "stage 1".
    request.stage = 1;
    request.reader = reader;
    request.postgres_names = postgres_names;
    request.extra_condition = having;
    request.seed_planner = std::move(seed_planner);
    auto output = plan_stages(plan_, steps_, *scope_, params_, request);
    // On an error output_ is left as it was, so it may still hold the result of an earlier call;
    // read it only after a plan that succeeded.
    if (!output) return output.error().display();
    output_ = std::move(*output);
    return describe_steps(plan_, steps_);
  }

  std::vector<std::string> output_names() const {
    std::vector<std::string> names;
    for (const Slot& slot : output_.scope.slots()) names.push_back(slot.name.value_or("(none)"));
    return names;
  }

  engine::CollectionId person_{};
  engine::CollectionId doc_{};
  std::optional<Scope> scope_;
  ParamTable params_;
  GqlPart part_;
  GqlPlan plan_;
  std::vector<PlanStep> steps_;
  StageOutput output_;
};

TEST_F(GqlStagePlannerTest, RefusalsNameTheColumnKeyOrCount) {
  struct Case {
    const char* text;
    // The reader is part of the case because it decides both the verdict and the wording. `RETURN
    // n.name, n.name` is refused for NextStage but planned for Final, and two equal names are
    // explained by "the next stage" or by "the statements after the CALL".
    StageReader reader;
    const char* error;
  };
  const Case cases[] = {
      {"RETURN n.name, n.name", StageReader::NextStage,
       "unsupported: stage 1 returns two columns named `name`: the next stage names each column "
       "once; alias one (`AS other_name`)"},
      {"RETURN n.age + 1", StageReader::OuterSelect,
       "unsupported: stage 1 returns `(n.age + 1)` without a name: a column the outer SELECT "
       "reads is named, `(n.age + 1) AS name`"},
      {"RETURN DISTINCT n.name ORDER BY n.age", StageReader::Final,
       "unsupported: ORDER BY n.age: under RETURN DISTINCT a sort key is a returned column, "
       "since DISTINCT compares whole returned rows (as SQL's SELECT DISTINCT)"},
      {"RETURN n.city AS c GROUP BY COUNT(*)", StageReader::Final,
       "unsupported: GROUP BY COUNT(*): a grouping key holds no aggregate"},
      {"RETURN n.name AS name ORDER BY n", StageReader::Final,
       "unsupported: ORDER BY n: `n` is a node, which has no meaningful order; order by one of "
       "its properties, such as `n._key`, or by `ELEMENT_ID(n)`"},
      {"RETURN n.name AS name ORDER BY xs", StageReader::Final,
       "unsupported: ORDER BY xs: `xs` is a list, which has no order; order by a scalar"},
      {"RETURN SUM(xs) AS s", StageReader::Final,
       "SUM(xs): `xs` is a list, and an aggregate in a RETURN folds rows, never a list's "
       "elements; fold the list per row in a LET first (`LET total = SUM(xs)`) (SQLSTATE "
       "42804)"},
      {"RETURN MAX(n) AS s", StageReader::NextStage,
       "MAX(n): `n` is a node, not a value; aggregate one of its properties (SQLSTATE 42804)"},
      {"RETURN n", StageReader::OuterSelect,
       "`n` is a node, which SQL cannot represent; return `n._key` or `ELEMENT_ID(n)` (SQLSTATE "
       "42804)"},
      {"RETURN n.name AS name, m.age AS age, m.age AS name", StageReader::AfterCall,
       "unsupported: stage 1 returns two columns named `name`: the statements after the CALL "
       "names each column once; alias one (`AS other_name`)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(plan(c.text, c.reader), c.error) << c.text;
  }
}

TEST_F(GqlStagePlannerTest, NamesColumnsForEachReader) {
  // The final stage plans two columns named `name`; the second slot has no name.
  EXPECT_EQ(plan("RETURN n.name, n.name", StageReader::Final), "Project[n.name, n.name]\n");
  EXPECT_EQ(output_.returned_names, (std::vector<std::string>{"name", "name"}));
  EXPECT_EQ(output_names(), (std::vector<std::string>{"name", "(none)"}));

  // With postgres_names an unnamed column is called after its function or its cast target, and
  // arithmetic stays `?column?`. Without it, all three get `?column?`.
  plan("RETURN COUNT(*), n.age + 1, CAST(n.age AS TEXT)", StageReader::Final, true);
  EXPECT_EQ(output_.returned_names, (std::vector<std::string>{"count", "?column?", "text"}));
  plan("RETURN COUNT(*), n.age + 1, CAST(n.age AS TEXT)", StageReader::Final, false);
  EXPECT_EQ(output_.returned_names, (std::vector<std::string>{"?column?", "?column?", "?column?"}));

  // Element values flow to the next stage and out of a CALL, not into SQL.
  EXPECT_EQ(plan("RETURN n, e AS edge", StageReader::NextStage), "Project[n, e]\n");
  EXPECT_EQ(output_.returned_types[0].kind(), K::Node);
  EXPECT_EQ(plan("RETURN n", StageReader::AfterCall), "Project[n]\n");

  // RETURN * lists the visible named slots in slot order.
  scope_->hide(2);
  // Slot 2, the edge e, is hidden and so missing from the list. The hiding stays on scope_, which
  // is why this case comes last.
  plan("RETURN *", StageReader::NextStage);
  EXPECT_EQ(output_.returned_names, (std::vector<std::string>{"n", "m", "d", "xs"}));
}

// A key that names a returned alias or a position sorts over the row as it is. Other keys are
// appended to the projection as hidden columns.
TEST_F(GqlStagePlannerTest, PlacesSortKeysOverTheRowOrInHiddenColumns) {
  struct Case {
    const char* text;
    const char* steps;
  };
  // Hidden columns are not shared: `n.age AS a ORDER BY n.age` projects n.age twice, and a
  // repeated key is projected once for each mention. An alias wins over a variable of the same
  // name, so `n.age AS n ORDER BY n` sorts by the age and is not refused as a node.
  const Case cases[] = {
      {"RETURN n.name AS name ORDER BY name", "Project[n.name]\nSort[name]\n"},
      {"RETURN n.name ORDER BY n.age", "Project[n.name, n.age]\nSort[n.age]\n"},
      {"RETURN DISTINCT n.name AS name ORDER BY name DESC",
       "Project[n.name]\nDistinct\nSort[name DESC]\n"},
      {"RETURN n.name AS name ORDER BY 1", "Project[n.name]\nSort[1]\n"},
      {"RETURN n.age AS a ORDER BY n.age", "Project[n.age, n.age]\nSort[n.age]\n"},
      {"RETURN n.name AS name ORDER BY n.age, n.age",
       "Project[n.name, n.age, n.age]\nSort[n.age, n.age]\n"},
      {"RETURN n.age AS n ORDER BY n", "Project[n.age]\nSort[n]\n"},
      {"RETURN n.name AS name ORDER BY n._key", "Project[n.name, n._key]\nSort[n._key]\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(plan(c.text, StageReader::Final), c.steps) << c.text;
  }
  // A hidden column has no name and is not returned.
  plan("RETURN n.name ORDER BY n.age", StageReader::NextStage);
  EXPECT_EQ(output_.returned_names, (std::vector<std::string>{"name"}));
  EXPECT_EQ(output_names(), (std::vector<std::string>{"name", "(none)"}));
}

// The aggregated row holds the keys first and the accumulators after them, and `#i` is a position
// in that row. In the first case the city is #0 and the one COUNT(*) is #1, read by both c and d,
// which gives width 2.
TEST_F(GqlStagePlannerTest, GroupsKeysAndAccumulatorsOnce) {
  struct Case {
    const char* text;
    const char* steps;
  };
  // An aggregate found only in ORDER BY has no alias, so its accumulator is described by its
  // position, as in `#1 := COUNT(*)`. A grouping key written twice takes one place.
  const Case cases[] = {
      {"RETURN n.city AS city, COUNT(*) AS c, COUNT(*) AS d",
       "Aggregate[n.city | c := COUNT(*)] width 2\nProject[#0, #1, #1]\n"},
      {"RETURN n.city AS city ORDER BY COUNT(*) DESC",
       "Aggregate[n.city | #1 := COUNT(*)] width 2\nProject[#0, #1]\nSort[COUNT(*) DESC]\n"},
      {"RETURN n.city GROUP BY n.city, n.city", "Aggregate[n.city | ] width 1\nProject[#0]\n"},
      {"RETURN n AS node, AVG(n.age) AS a, COUNT(DISTINCT n.city) AS c",
       "Aggregate[n | a := AVG(n.age), c := COUNT(DISTINCT n.city)] width 3\n"
       "Project[n, #1, #2]\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(plan(c.text, StageReader::NextStage), c.steps) << c.text;
  }
  // A grouped variable keeps its name; the types follow the aggregates.
  plan("RETURN n AS node, SUM(n.age) AS s, AVG(n.age) AS a, ARRAY_AGG(n.name) AS names",
       StageReader::NextStage);
  // An ASSERT, because the lines below index up to element 3 and would read past the end of a
  // shorter list.
  ASSERT_EQ(output_.returned_types.size(), 4u);
  EXPECT_EQ(output_.returned_types[1].sql_name(), "BIGINT");
  EXPECT_EQ(output_.returned_types[2].sql_name(), "DOUBLE PRECISION");
  EXPECT_EQ(output_.returned_types[3].sql_name(), "TEXT[]");

  // ARRAY_AGG is NULL over no row only without a key; COUNT never.
  plan("RETURN ARRAY_AGG(n.name) AS names, COUNT(n) AS c", StageReader::NextStage);
  EXPECT_TRUE(output_.scope.slot(0).nullable);
  EXPECT_FALSE(output_.scope.slot(1).nullable);
  plan("RETURN n.city AS city, ARRAY_AGG(n.name) AS names", StageReader::NextStage);
  EXPECT_FALSE(output_.scope.slot(1).nullable);

  // A HAVING with an empty GROUP BY makes one group, then its filter.
  GqlPart having_part = parse_part("RETURN COUNT(*) > 1");
  // A RETURN item serves to get a parsed condition out of plain text. The copy must outlive
  // plan_parsed(), which is handed its address.
  const AstExpr having = having_part.ret.items[0].expr;
  part_ = parse_part("RETURN COUNT(*) AS c");
  // Makes the clause present but empty, which differs from no GROUP BY at all. The COUNT(*) of the
  // condition shares the accumulator of c, so the width stays 1 and the filter reads #0.
  part_.ret.group_by.emplace();
  EXPECT_EQ(plan_parsed(StageReader::OuterSelect, false, {}, &having),
            "Aggregate[ | c := COUNT(*)] width 1\nFilter[(#0 > 1)]\nProject[#0]\n");
}

TEST_F(GqlStagePlannerTest, PagesCountParametersOnce) {
  EXPECT_EQ(plan("RETURN n.name AS name OFFSET $3 LIMIT $3", StageReader::Final),
            "Project[n.name]\nPage[$3 $3]\n");
  // The two numberings differ: count_params holds the zero-based index 2, once although both
  // OFFSET and LIMIT use it, while highest_parameter() gives the 3 of `$3`. The parameter table
  // has three entries even though $1 and $2 do not occur.
  EXPECT_EQ(plan_.count_params, (std::vector<uint64_t>{2}));
  EXPECT_EQ(scope_->highest_parameter(), 3u);
  ASSERT_EQ(params_.size(), 3u);
  EXPECT_EQ(params_[2].type.sql_name(), "BIGINT");
  // The lexer reads no $0; a clause holding one is refused all the same.
  part_ = parse_part("RETURN n.name AS name LIMIT $1");
  // Overwrites the parsed `$1`. The parsed clause counts parameters from one, unlike the planned
  // PageCount, so 0 has no valid index and must be refused.
  part_.ret.limit = RowCount{RowCount::Param{0}};
  EXPECT_EQ(plan_parsed(StageReader::Final, false, {}, nullptr),
            "parameter: parameters are numbered from $1");
  EXPECT_EQ(plan("RETURN n.name AS name OFFSET 2", StageReader::Final),
            "Project[n.name]\nPage[2 -]\n");
}

TEST_F(GqlStagePlannerTest, KeepsTheDistanceKeyWhenTheSeedOrdersTheRows) {
  // The lambda captures the counter by reference, so copies made while the planner is passed along
  // still count in this one variable.
  int asked = 0;
  auto seed_planner = [&](const GqlExpr& key, bool descending) -> QlResult<std::optional<GqlExpr>> {
    ++asked;
    EXPECT_FALSE(descending);
    EXPECT_TRUE(key.is<GqlExpr::Index>());
    // Stands in for a seed that orders the rows on a condition: the returned expression is that
    // condition, not a replacement for the key.
    return GqlExpr{GqlExpr::Index{IndexForm{EfSearchSet{}}}};
  };
  const std::string steps = plan("RETURN d._key AS k ORDER BY d.emb <=> $1 LIMIT 3",
                                 StageReader::Final, false, seed_planner);
  // Asked once for the single distance key, and the count must still be 1 after the two plans
  // below.
  EXPECT_EQ(asked, 1);
  // The distance stays the first sort key; the condition only enables the early stop.
  EXPECT_NE(steps.find("Sort[(d.emb <=> $1)] early stop"), std::string::npos) << steps;

  // Without a LIMIT, under DISTINCT or grouping, the seed planner is not asked.
  plan("RETURN d._key AS k ORDER BY d.emb <=> $1 OFFSET 3", StageReader::Final, false,
       seed_planner);
  // This one has a LIMIT, so the grouping brought in by COUNT(*) is what keeps the planner from
  // being asked.
  plan("RETURN d._key AS k, COUNT(*) AS c ORDER BY d.emb <=> $1 LIMIT 3", StageReader::Final, false,
       seed_planner);
  EXPECT_EQ(asked, 1);
}

}  // namespace gql_stage_planner_test
}  // namespace zorvial::lang
