/*
 * Plans GQL queries and compares the resulting step list, or the error, with expected text.
 * StepDump renders the steps of a plan as lines. The fixture parses and plans a whole SELECT, or
 * wraps a bare GQL body in one first, and folds success and failure into one string so that one
 * table of cases can hold both. Tests that need more than the dump read the plan itself: column
 * types, notices, stages, parameters and whether a tree was assembled in advance. The last test
 * goes through a session instead, where planning is a part of running the statement.
 */
#include "lang/src/gql/plan_gql_query.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "lang/tests/gql/plan/plan_fixture.h"

namespace zorvial::lang {
namespace gql_query_planner_test {

using engine::GqlType;
using K = GqlType::Kind;

// One line per step, inner steps and union branches indented under theirs.
class StepDump {
 public:
  // The dump keeps a reference, so the plan has to outlive it. The callers here build a StepDump
  // and call it within one expression.
  explicit StepDump(const GqlPlan& plan) : plan_(plan) {}

  std::string operator()(const std::vector<PlanStep>& steps, const std::string& indent = "") {
    std::string out;
    dump(steps, indent, out);
    return out;
  }

 private:
  // Expressions are shown by the texts the plan stores for them, so expected strings follow the
  // planner's rendering: a query's `a + 1` appears as `(a + 1)`.
  std::string text(ExprId id) const { return plan_.expr_texts.at(id); }

  // The separator goes in front of every text but the first; an empty list gives an empty string,
  // which a Project shows as `[]`.
  std::string texts(const std::vector<ExprId>& ids) const {
    std::string out;
    for (ExprId id : ids) out += (out.empty() ? "" : ", ") + text(id);
    return out;
  }

  // Appends to `out` and calls itself for union branches. A branch brings its own step list, but
  // its expression ids are looked up in the same plan, so only the steps and the indent change on
  // the way down.
  void dump(const std::vector<PlanStep>& steps, const std::string& indent, std::string& out) {
    for (const PlanStep& step : steps) {
      out += indent;
      if (const auto* seed = std::get_if<SeedStep>(&step.step)) {
        out += "Seed #" + std::to_string(seed->slot);
        // An index description comes before the source: such a seed prints each index with its
        // condition, as in "`person_age` ((p.age > 30) ...)", and no word for where its rows come
        // from.
        if (const auto* index = std::get_if<SeedStep::IndexDescription>(&seed->description)) {
          for (const auto& entry : index->entries) {
            out += " `" + entry.index + "` (" + entry.text + ")";
          }
        } else if (seed->source == SeedStep::Source::Bound) {
          out += " bound";
        } else if (seed->source == SeedStep::Source::KeyLookup) {
          out += " key";
        } else {
          out += " scan";
        }
      } else if (const auto* expand = std::get_if<ExpandStep>(&step.step)) {
        out += "Expand #" + std::to_string(expand->near_slot) + " #" +
               std::to_string(expand->far_slot);
      } else if (const auto* filter = std::get_if<FilterStep>(&step.step)) {
        // The numeric value of the placement is the index into this table, so the texts must stand
        // in the order of the enum, and a new placement needs its text here.
        static const char* kPlacements[] = {"after seed", "after pattern", "FILTER", "outer WHERE",
                                            "HAVING"};
        out += "Filter " + text(filter->predicate) + " (" +
               kPlacements[static_cast<int>(filter->placement)] + ")";
      } else if (const auto* project = std::get_if<ProjectStep>(&step.step)) {
        // The width is printed beside the columns because it can be larger: a stage before NEXT
        // may project one column into a row with room for the slots of the next stage, as in
        // `Project [p.age] width 4`.
        out += "Project [" + texts(project->columns) + "] width " + std::to_string(project->width);
      } else if (const auto* op = std::get_if<StageOp>(&step.step)) {
        if (const auto* aggregate = std::get_if<StageOp::Aggregate>(&op->op)) {
          // Only the numbers of keys and accumulators are shown. A change in what is grouped by or
          // accumulated shows here only if it changes a count.
          out += "Aggregate keys " + std::to_string(aggregate->keys.size()) + " accumulators " +
                 std::to_string(aggregate->accumulators.size());
        } else if (std::holds_alternative<StageOp::Distinct>(op->op)) {
          out += "Distinct";
        } else if (const auto* sort = std::get_if<StageOp::Sort>(&op->op)) {
          out += "Sort";
          for (const auto& key : sort->key_texts) out += " " + key;
        } else if (std::holds_alternative<StageOp::Page>(op->op)) {
          out += "Page";
        } else {
          out += "StageOp";
        }
      } else if (const auto* union_step = std::get_if<UnionStep>(&step.step)) {
        // The header ends its own line because the branches are printed below it.
        out += std::string("Union") + (union_step->all ? " ALL" : "") +
               (union_step->buffered ? " buffered" : "") + " stage " +
               std::to_string(union_step->stage) + " columns " +
               std::to_string(union_step->column_count) + " width " +
               std::to_string(union_step->width) + "\n";
        for (const UnionBranch& branch : union_step->branches) {
          // The project number is the index of a step within the branch. For Seed, Project, Sort,
          // Project the narrowing Project at the end is step 3, and for Seed, Project it is step
          // 1.
          out += indent + "  branch slots " + std::to_string(branch.slot_count) + " project " +
                 std::to_string(branch.project_step) + "\n";
          dump(branch.steps, indent + "    ", out);
        }
        // Header and branches have already ended their lines; going on to the shared newline below
        // would leave an empty line after each union.
        continue;
      } else {
        out += "other";
      }
      out += "\n";
    }
  }

  const GqlPlan& plan_;
};

class GqlQueryPlannerTest : public testing::PlanFixture {
 protected:
  // The plan of a whole SELECT over GRAPH_TABLE, or the display text of the error (prefixed
  // "error: ").
  QlResult<GqlPlan> plan_sql(const std::string& sql) {
    // Parsing is kept apart from planning: a query that does not parse is recorded as a test
    // failure, while a planning error is handed back for the test to compare. The check is an
    // EXPECT because ASSERT can only be used in a function returning void, hence the explicit
    // return after it.
    auto select = parse_select(sql);
    EXPECT_TRUE(select) << sql << ": " << select.error().display();
    if (!select) return std::unexpected(std::move(select.error()));
    // Several cases share one fixture object, so without this the notices of an earlier query
    // would still be in the list when the next one is checked.
    notices_.clear();
    return plan_gql_query(db(), *select, notices_);
  }
  QlResult<GqlPlan> plan_body(const std::string& body, const std::string& graph = "g") {
    return plan_sql("SELECT * FROM GRAPH_TABLE (" + graph + " " + body + ")");
  }
  // The prefix keeps an error from being mistaken for a dump when both are compared as plain
  // strings.
  std::string steps_or_error(const QlResult<GqlPlan>& plan) {
    if (!plan) return "error: " + plan.error().display();
    return StepDump(*plan)(plan->steps);
  }

  std::vector<std::string> notices_;
};

// `sql` is a whole SELECT or only a GQL body, depending on whether the test passes it to plan_sql
// or plan_body.
struct QueryCase {
  const char* sql;
  const char* expected;  // the step dump, or "error: " and the display text
};

// Positions count from 1, so with one select item both 2 and 0 are refused. The dumps show slots
// too: after an Aggregate the keys come first and the accumulators follow, so count(*) is #1 with
// one key and #0 with none. In the ORDER BY case the row has width 2 because the sort expression
// gets a column of its own behind the selected one.
TEST_F(GqlQueryPlannerTest, OuterSelectPositionsGroupingAndWidths) {
  const QueryCase cases[] = {
      {"SELECT a FROM GRAPH_TABLE (g MATCH (p:person) RETURN p.age AS a) ORDER BY 2",
       "error: ORDER BY position 2 is not in select list (SQLSTATE 42P10)"},
      {"SELECT a FROM GRAPH_TABLE (g MATCH (p:person) RETURN p.age AS a) GROUP BY 0",
       "error: GROUP BY position 0 is not in select list (SQLSTATE 42P10)"},
      // ORDER BY 1 orders by the item's expression (not its alias).
      {"SELECT a + 1 AS b FROM GRAPH_TABLE (g MATCH (p:person) RETURN p.age AS a) ORDER BY 1",
       "Seed #0 scan\n"
       "Project [p.age] width 1\n"
       "Project [(a + 1), (a + 1)] width 2\n"
       "Sort (a + 1)\n"},
      // 1.0 is no position: a constant grouping key.
      {"SELECT count(*) AS c FROM GRAPH_TABLE (g MATCH (p:person) RETURN p.age AS a) GROUP BY 1.0",
       "Seed #0 scan\n"
       "Project [p.age] width 1\n"
       "Aggregate keys 1 accumulators 1\n"
       "Project [#1] width 1\n"},
      // An aggregate without GROUP BY, and a HAVING without aggregate, make one group.
      {"SELECT count(*) AS c FROM GRAPH_TABLE (g MATCH (p:person) RETURN p.age AS a)",
       "Seed #0 scan\n"
       "Project [p.age] width 1\n"
       "Aggregate keys 0 accumulators 1\n"
       "Project [#0] width 1\n"},
  };
  for (const QueryCase& c : cases) {
    SCOPED_TRACE(c.sql);
    EXPECT_EQ(steps_or_error(plan_sql(c.sql)), c.expected);
  }
  auto having = plan_sql(
      "SELECT 1 AS one FROM GRAPH_TABLE (g MATCH (p:person) RETURN p.age AS a) HAVING 1 = 1");
  ASSERT_TRUE(having) << having.error().display();
  // Only this fragment is looked for. It proves that HAVING alone makes one group without keys,
  // and leaves the number of accumulators and the other steps open.
  EXPECT_NE(steps_or_error(having).find("Aggregate keys 0"), std::string::npos)
      << steps_or_error(having);
}

// Branches are compared column by column, by position. The second case fails on the name although
// both columns read p.age, and the third fails on the type although both are named x. A wrong
// column count has SQLSTATE 42601, a name or type mismatch 42804.
TEST_F(GqlQueryPlannerTest, UnionChecksTheBranchesColumns) {
  const QueryCase cases[] = {
      {"MATCH (p:person) RETURN p.age AS x UNION MATCH (p:person) RETURN p.age AS x, p.zip AS z",
       "error: each UNION query must have the same number of columns: UNION branch 2 returns 2 "
       "columns and branch 1 returns 1: every branch of a UNION returns the same columns, by "
       "name and in order (SQLSTATE 42601)"},
      {"MATCH (p:person) RETURN p.age AS x UNION MATCH (p:person) RETURN p.age AS y",
       "error: UNION column 1 is `x` in branch 1 and `y` in branch 2: every branch of a UNION "
       "returns the same columns, by name and in order (SQLSTATE 42804)"},
      {"MATCH (p:person) RETURN p.age AS x UNION ALL MATCH (p:person) RETURN p.name AS x",
       "error: UNION column `x` is a value of type TEXT in branch 2 and a value of type BIGINT in "
       "the branches before it, which do not unify: only BIGINT and DOUBLE PRECISION meet (as "
       "DOUBLE PRECISION); cast one side (SQLSTATE 42804)"},
  };
  for (const QueryCase& c : cases) {
    SCOPED_TRACE(c.sql);
    EXPECT_EQ(steps_or_error(plan_body(c.sql)), c.expected);
  }
  // BIGINT and DOUBLE PRECISION do unify. The joined type has to show up both in the plan's column
  // types and in the scope of the union's stage, so neither may simply take the BIGINT of the
  // first branch.
  auto joined =
      plan_body("MATCH (p:person) RETURN p.age AS x UNION MATCH (p:person) RETURN p.score AS x");
  ASSERT_TRUE(joined) << joined.error().display();
  EXPECT_EQ(joined->columns, std::vector<std::string>{"x"});
  ASSERT_EQ(joined->column_types.size(), 1u);
  EXPECT_EQ(joined->column_types[0].kind(), K::Float);
  ASSERT_EQ(joined->stages.size(), 1u);
  EXPECT_EQ(joined->stages[0].scope.slot(0).ty.kind(), K::Float);
}

// UNION without a keyword and UNION DISTINCT both put a Distinct after the Union step; UNION ALL
// does not. In the NEXT case `a` arrives in slot 0. The first branch adds c and needs 2 slots; the
// second adds c in slot 1, the edge and q in slot 3 and needs 4. The stage before therefore
// projects its single column into a row of width 4.
TEST_F(GqlQueryPlannerTest, UnionAssembly) {
  const QueryCase cases[] = {
      {"MATCH (p:person) RETURN p.age AS x UNION ALL MATCH (c:city) RETURN c.zip AS x",
       "Union ALL stage 1 columns 1 width 1\n"
       "  branch slots 1 project 1\n"
       "    Seed #0 scan\n"
       "    Project [p.age] width 1\n"
       "  branch slots 1 project 1\n"
       "    Seed #0 scan\n"
       "    Project [c.zip] width 1\n"},
      {"MATCH (p:person) RETURN p.age AS x UNION DISTINCT MATCH (c:city) RETURN c.zip AS x",
       "Union stage 1 columns 1 width 1\n"
       "  branch slots 1 project 1\n"
       "    Seed #0 scan\n"
       "    Project [p.age] width 1\n"
       "  branch slots 1 project 1\n"
       "    Seed #0 scan\n"
       "    Project [c.zip] width 1\n"
       "Distinct\n"},
      // A branch with a hidden sort column is narrowed to the union's columns.
      {"MATCH (p:person) RETURN p.age AS x UNION MATCH (c:city) RETURN c.zip AS x ORDER BY c.pop",
       "Union stage 1 columns 1 width 1\n"
       "  branch slots 1 project 1\n"
       "    Seed #0 scan\n"
       "    Project [p.age] width 1\n"
       "  branch slots 1 project 3\n"
       "    Seed #0 scan\n"
       "    Project [c.zip, c.pop] width 2\n"
       "    Sort c.pop\n"
       "    Project [x] width 1\n"
       "Distinct\n"},
      // After NEXT the union is buffered; the stage before passes rows as wide as the widest
      // branch needs.
      {"MATCH (p:person) RETURN p.age AS a NEXT MATCH (c:city) RETURN c.zip AS x UNION ALL "
       "MATCH (c:city)-[l:lives_in]-(q:person) RETURN q.zip AS x",
       "Seed #0 scan\n"
       "Project [p.age] width 4\n"
       "Union ALL buffered stage 2 columns 1 width 1\n"
       "  branch slots 2 project 1\n"
       "    Seed #1 scan\n"
       "    Project [c.zip] width 1\n"
       "  branch slots 4 project 2\n"
       "    Seed #1 scan\n"
       "    Expand #1 #3\n"
       "    Project [q.zip] width 1\n"},
  };
  for (const QueryCase& c : cases) {
    SCOPED_TRACE(c.sql);
    EXPECT_EQ(steps_or_error(plan_body(c.sql)), c.expected);
  }
}

// In the first case `a` is traced back to p.age, so the condition becomes p.age > 30 and is
// answered by an index. DISTINCT and LIMIT keep it above the body. With LIMIT 5 the place matters:
// filtering first would give five rows over 30, while filtering afterwards gives those over 30
// among the five kept. In the last case p and a fill slots 0 and 1 and q takes slot 2, hence width
// 3.
TEST_F(GqlQueryPlannerTest, OuterWhereMovesIntoTheSeedThroughTheReturn) {
  const QueryCase cases[] = {
      {"SELECT a FROM GRAPH_TABLE (g MATCH (p:person) RETURN p.age AS a) WHERE a > 30",
       "Seed #0 `person_age` ((p.age > 30) -- moved from the outer WHERE by lineage)\n"
       "Project [p.age] width 1\n"
       "Project [a] width 1\n"},
      {"SELECT a FROM GRAPH_TABLE (g MATCH (p:person) RETURN DISTINCT p.age AS a) WHERE a > 30",
       "Seed #0 scan\n"
       "Project [p.age] width 1\n"
       "Distinct\n"
       "Filter (a > 30) (outer WHERE)\n"
       "Project [a] width 1\n"},
      {"SELECT a FROM GRAPH_TABLE (g MATCH (p:person) RETURN p.age AS a LIMIT 5) WHERE a > 30",
       "Seed #0 scan\n"
       "Project [p.age] width 1\n"
       "Page\n"
       "Filter (a > 30) (outer WHERE)\n"
       "Project [a] width 1\n"},
      // A UNION's rows come from several seeds: the WHERE stays a filter.
      {"SELECT a FROM GRAPH_TABLE (g MATCH (p:person) RETURN p.age AS a UNION ALL MATCH "
       "(q:person) RETURN q.zip AS a) WHERE a > 30",
       "Union ALL stage 1 columns 1 width 1\n"
       "  branch slots 1 project 1\n"
       "    Seed #0 scan\n"
       "    Project [p.age] width 1\n"
       "  branch slots 1 project 1\n"
       "    Seed #0 scan\n"
       "    Project [q.zip] width 1\n"
       "Filter (a > 30) (outer WHERE)\n"
       "Project [a] width 1\n"},
      // A FILTER in a branch after NEXT does not move into the seed of the stage before, which
      // every branch reads.
      {"SELECT * FROM GRAPH_TABLE (g MATCH (p:person) RETURN p AS p, p.age AS a NEXT FILTER a > "
       "30 RETURN a AS a UNION ALL MATCH (q:person) RETURN q.zip AS a)",
       "Seed #0 scan\n"
       "Project [p, p.age] width 3\n"
       "Union ALL buffered stage 2 columns 1 width 1\n"
       "  branch slots 2 project 1\n"
       "    Filter (a > 30) (FILTER)\n"
       "    Project [a] width 1\n"
       "  branch slots 3 project 1\n"
       "    Seed #2 scan\n"
       "    Project [q.zip] width 1\n"},
  };
  for (const QueryCase& c : cases) {
    SCOPED_TRACE(c.sql);
    EXPECT_EQ(steps_or_error(plan_sql(c.sql)), c.expected);
  }
}

TEST_F(GqlQueryPlannerTest, GraphContext) {
  struct ContextCase {
    const char* graph;
    const char* body;
    std::vector<std::string> notices;
    std::variant<uint64_t, std::string> context;  // a resolved id, or a name
  };
  // The cases below store c_str() pointers into these two strings, so both must stay alive and
  // unchanged until the loop ends.
  const std::string edge = "MATCH (a:person)-[e:knows]->(b:person) RETURN b.age AS x";
  const std::string node = "MATCH (a:person) RETURN a.age AS x";
  // The two spellings of the base graph resolve to id 0 without a notice. The property graph `g`
  // resolves to the same id but reports how it is read. The unknown name depends on the body: with
  // no hop it counts as resolved and is silent, while with a hop it stays a name and gives a
  // notice.
  const ContextCase cases[] = {
      {"Base", edge.c_str(), {}, uint64_t{0}},
      {"BASE", edge.c_str(), {}, uint64_t{0}},
      {"g",
       edge.c_str(),
       {"property graph `g` is read as the base graph: a label outside its tables is not refused "
        "(docs/core/EDGE_TABLES.md §5.2)"},
       uint64_t{0}},
      {"nowhere", node.c_str(), {}, uint64_t{0}},
      {"nowhere",
       edge.c_str(),
       {"graph context `nowhere` has no edge yet: every hop matches nothing until one is written, "
        "and the name is looked up again each time the statement runs"},
       std::string("nowhere")},
  };
  for (const ContextCase& c : cases) {
    SCOPED_TRACE(std::string(c.graph) + ": " + c.body);
    auto plan = plan_body(c.body, c.graph);
    ASSERT_TRUE(plan) << plan.error().display();
    // The whole list is compared, so a case with an empty list also demands that planning reported
    // nothing.
    EXPECT_EQ(notices_, c.notices);
    // The plan keeps the graph name as the query spelled it: `BASE` stays `BASE` although it
    // resolves like `Base`.
    EXPECT_EQ(plan->graph, c.graph);
    if (const auto* id = std::get_if<uint64_t>(&c.context)) {
      const auto* resolved = std::get_if<GraphContextRef::Resolved>(&plan->context.ref);
      ASSERT_NE(resolved, nullptr);
      EXPECT_EQ(resolved->id.value, *id);
    } else {
      const auto* named = std::get_if<GraphContextRef::Named>(&plan->context.ref);
      ASSERT_NE(named, nullptr);
      EXPECT_EQ(named->name, std::get<std::string>(c.context));
    }
    // A resolved context with every edge type resolved opens one tree, assembled at planning;
    // a named one is assembled at every open.
    EXPECT_EQ(plan->prebuilt.has_value(), std::holds_alternative<uint64_t>(c.context));
  }
}

TEST_F(GqlQueryPlannerTest, PlanFields) {
  auto plan = plan_body("MATCH (p:person) RETURN p.age AS a OFFSET $3 LIMIT $3");
  ASSERT_TRUE(plan) << plan.error().display();
  // Count parameters are listed by zero-based index and without repeats: $3 is used for OFFSET and
  // for LIMIT, yet appears once, as 2. There are still three parameter types, because the highest
  // number sets the count even when $1 and $2 are not used.
  EXPECT_EQ(plan->count_params, std::vector<uint64_t>{2});
  EXPECT_EQ(plan->param_types.size(), 3u);

  auto chained = plan_sql(
      "SELECT a, n FROM GRAPH_TABLE (g MATCH (p:person) RETURN p.age AS a, p.name AS n NEXT "
      "MATCH (q:person WHERE q._key = $1) RETURN a AS a, n AS n) AS r WHERE a > $2 ORDER BY a");
  ASSERT_TRUE(chained) << chained.error().display();
  EXPECT_EQ(chained->columns, (std::vector<std::string>{"a", "n"}));
  ASSERT_EQ(chained->column_types.size(), 2u);
  EXPECT_EQ(chained->column_types[0].kind(), K::Int);
  EXPECT_EQ(chained->column_types[1].kind(), K::Text);
  // The body has two stages, split by NEXT, and the outer SELECT adds a third; only that last one
  // is marked as the outer select.
  ASSERT_EQ(chained->stages.size(), 3u);
  EXPECT_TRUE(chained->stages[2].outer_select);
  EXPECT_FALSE(chained->stages[1].outer_select);
  EXPECT_EQ(chained->stages[0].first_step, 0u);
  EXPECT_EQ(chained->width, chained->stages[0].scope.slot_count());
  EXPECT_FALSE(chained->reads_edges);
  ASSERT_EQ(chained->param_types.size(), 2u);
  // A parameter's type may be absent, so it is tested before it is read. $2 gets BIGINT from being
  // compared with `a`, which is p.age.
  ASSERT_TRUE(chained->param_types[1]);
  EXPECT_EQ(chained->param_types[1]->kind(), K::Int);
  // The statement text is rendered from the parsed query and not copied from the input, which is
  // why both conditions appear in parentheses here.
  EXPECT_EQ(chained->statement_text,
            "SELECT a, n FROM GRAPH_TABLE (g MATCH (p:person) RETURN p.age AS a, p.name AS n NEXT "
            "MATCH (q:person WHERE (q._key = $1)) RETURN a AS a, n AS n) AS r WHERE (a > $2) "
            "ORDER BY a");
  // The outer WHERE reaches the first stage's seed through both RETURNs; each stage's Project
  // is as wide as the scope of the stage after it.
  EXPECT_EQ(StepDump(*chained)(chained->steps),
            "Seed #0 `person_age` ((p.age > $2) -- moved from the outer WHERE by lineage)\n"
            "Project [p.age, p.name] width 3\n"
            "Seed #2 key\n"
            "Project [a, n] width 2\n"
            "Project [a, n] width 2\n"
            "Sort a\n");
}

TEST_F(GqlQueryPlannerTest, ABodyHasAtMost65535Stages) {
  GraphTableSelect select = body("RETURN 1 AS x");
  ASSERT_EQ(select.body.unions.size(), 1u);
  // This has to be a copy: assign() replaces the elements of the vector, and its argument must not
  // refer to one of them.
  const GqlUnion stage = select.body.unions[0];
  select.body.unions.assign(kMaxGqlStages, stage);
  auto most = plan_gql_query(db(), select, notices_);
  ASSERT_TRUE(most) << most.error().display();
  // Every repeated entry becomes one stage and nothing is added to them, so the limit is reached
  // exactly and a single further entry is refused.
  EXPECT_EQ(most->stages.size(), kMaxGqlStages);
  select.body.unions.push_back(stage);
  auto over = plan_gql_query(db(), select, notices_);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().display(), "unsupported: a GQL body of more than 65,535 stages");
}

// Through the SQL face: a GRAPH_TABLE SELECT is planned when it is prepared (a planner error
// comes back as the statement's answer); a planned one runs.
TEST_F(GqlQueryPlannerTest, TheCompilerPlansGraphTableSelects) {
  auto refused = session_.run(
      "SELECT * FROM GRAPH_TABLE (g MATCH (p:person) RETURN p.age AS x UNION MATCH (p:person) "
      "RETURN p.age AS y)");
  ASSERT_FALSE(refused);
  // 29 characters end inside the word `branch`, which is enough to recognise the refusal for
  // differing column names. There is no `error: ` in front, since only steps_or_error adds that.
  EXPECT_EQ(refused.error().display().substr(0, 29), "UNION column 1 is `x` in bran");
  auto planned = session_.run("SELECT * FROM GRAPH_TABLE (g MATCH (p:person) RETURN p.age AS x)");
  ASSERT_TRUE(planned) << planned.error().display();
  const auto* rows = std::get_if<StatementOutcome::Rows>(&planned->value);
  ASSERT_NE(rows, nullptr);
  EXPECT_EQ(rows->answer.columns, std::vector<std::string>{"x"});
  // No row was inserted, so the statement runs to an empty answer that still carries its column
  // names.
  EXPECT_TRUE(rows->answer.rows.empty());
}

}  // namespace gql_query_planner_test
}  // namespace zorvial::lang
