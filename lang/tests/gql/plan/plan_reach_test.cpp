// The reachability step of planning, read from EXPLAIN: whole statements over the planner
// fixture's graph, each search's step line and the line that says why it is, or is not, a
// Reach.
#include "lang/src/gql/plan/plan_reach.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "lang/src/explain/gql/gql_explain.h"
#include "lang/src/gql/plan_gql_query.h"
#include "lang/tests/gql/plan/plan_fixture.h"

namespace zorvial::lang {
namespace gql_plan_reach_test {

// The search is step 2 because the key lookup that seeds a is step 1. Only the test that asks for
// whole lines compares this text; the others cut the step line at its first separator.
constexpr const char* kAdmittedStep =
    "    2. Reach from a to b: the node BFS -- each node once, at its first depth -- over "
    "outgoing edges, 1 to 3 hops, mode Acyclic -- charges graph_edges, graph_visited, "
    "primary_reads, queue_entries, binding_rows";

// Plans whole statements and reduces their EXPLAIN text to the lines about searches, so a test can
// compare the decision and its reason without spelling out the rest of the plan.
class GqlPlanReachStatementTest : public testing::PlanFixture {
 protected:
  // The EXPLAIN text of `sql`'s plan, or the planner's error.
  std::string plan_text(const std::string& sql) {
    // An error from the parser, the planner or the writer is returned as the text itself. It holds
    // no search line, so a broken statement shows up as a wrong line count, and the assertion that
    // prints plan_text then shows the error.
    auto select = parse_select(sql);
    if (!select) return select.error().display();
    std::vector<std::string> notices;
    auto plan = plan_gql_query(db(), *select, notices, std::nullopt);
    if (!plan) return plan.error().display();
    std::string out;
    auto written = write_gql_plan_text(db(), *plan, notices, out);
    if (!written) return written.error().display();
    return out;
  }

  // The lines of the plan's searches: each Reach or PathSearch step line and the lines under
  // it that say why (admitted, not Reach), the step lines cut at their first " -- " unless
  // `whole`.
  std::vector<std::string> search_lines(const std::string& sql, bool whole = false) {
    std::istringstream in(plan_text(sql));
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) {
      // Matching from the dot after the step number accepts top-level steps such as 2. and nested
      // ones such as 1.2. alike.
      const bool step = line.find(". Reach from ") != std::string::npos ||
                        line.find(". PathSearch from ") != std::string::npos;
      // On a blank line find_first_not_of gives npos, and substr would throw on it; clamping to
      // the line's size yields an empty string instead.
      const std::string text = line.substr(std::min(line.find_first_not_of(' '), line.size()));
      const bool why =
          text.rfind("admitted by rules ", 0) == 0 || text.rfind("not Reach: ", 0) == 0;
      // The first separator is the cut, so the charges and notes after it are lost. A line without
      // one is kept whole, because substr up to npos takes everything.
      if (step && !whole) line = line.substr(0, line.find(" -- "));
      if (step || why) lines.push_back(line);
    }
    return lines;
  }
};

std::string graph_sql(const std::string& body) {
  return "SELECT * FROM GRAPH_TABLE (g " + body + ")";
}

// Only the reasons for rules 4 and 5 vary between statements. The nine leading spaces fit a
// top-level step; a step inside a union is indented by two more, which the callers add.
std::string admitted(const std::string& rows, const std::string& depth) {
  return "         admitted by rules 1, 2, 3, 4 (" + rows + "), 5 (" + depth +
         "), 6, 7 of GQL_PROFILE_DESIGN §4.6";
}

std::string refused(int rule, const std::string& reason) {
  return "         not Reach: rule " + std::to_string(rule) + " fails -- " + reason;
}

TEST_F(GqlPlanReachStatementTest, AnAdmittedSearchIsPrintedAsReach) {
  const std::string sql = graph_sql(
      "MATCH ACYCLIC (a:person WHERE a._key = $1)-[:knows]->{1,3}(b) RETURN DISTINCT b._key AS "
      "k");
  EXPECT_EQ(search_lines(sql, true),
            (std::vector<std::string>{kAdmittedStep, admitted("a Distinct", "ACYCLIC")}));
}

// Most rows change one thing about an admitted statement, so that the refusal names the rule that
// change breaks.
TEST_F(GqlPlanReachStatementTest, EachRuleDecidesFromTheStatement) {
  struct Case {
    std::string sql;
    std::string why;  // the line under the search
  };
  // start and walk differ only in ACYCLIC. Under walk, rule 5 needs another ground, such as a
  // lower bound of 0 or end labels that exclude the start.
  const std::string start = "MATCH ACYCLIC (a:person WHERE a._key = $1)";
  const std::string walk = "MATCH (a:person WHERE a._key = $1)";
  const std::string distinct_end = " RETURN DISTINCT b._key AS k";
  const std::string every_path =
      "every path is a row and nothing after it removes duplicates: the node BFS gives one row "
      "per end";
  // The bounds show the limits. {0,64} is admitted and {0,65} refused, so 64 hops is still
  // allowed. {2,5} fails because a node first met at depth 1 is not reported again at depth 2. The
  // row conditions turn on duplicates: DISTINCT and COUNT(DISTINCT b) give the same answer from
  // one row per end as from one row per path, while a plain RETURN and COUNT(*) do not.
  const Case cases[] = {
      {walk + "-[:knows]->{1,3}(b:city)" + distinct_end,
       admitted("a Distinct", "the end's labels exclude the start")},
      {walk + "-[:knows]->{1,3}(b)" + distinct_end,
       refused(5,
               "lo = 1 without ACYCLIC: a cycle can return to the start, which the node BFS never "
               "reports again")},
      {walk + "-[:knows]->{0,64}(b)" + distinct_end, admitted("a Distinct", "lo = 0")},
      {walk + "-[:knows]->{0,65}(b)" + distinct_end,
       refused(7, "hi = 65: the node BFS stops at 64 hops")},
      {start + "-[:knows]->{2,5}(b)" + distinct_end,
       refused(5, "lo = 2: the node BFS sees a node at its first depth only")},
      {start + "-[:knows]->+(b)" + distinct_end,
       refused(7, "an unbounded quantifier: the node BFS stops at 64 hops")},
      {"MATCH p = ACYCLIC (a:person WHERE a._key = $1)-[:knows]->{1,3}(b)" + distinct_end,
       refused(1, "a path variable: the node BFS keeps no path to bind it")},
      {start + "-[:knows|lives_in]->{1,3}(b)" + distinct_end,
       refused(1, "edge type alternatives: the node BFS walks one type")},
      {start + "-[e:knows WHERE e.since > 1]->{1,3}(b)" + distinct_end,
       refused(1, "an edge predicate: the node BFS evaluates none of this profile's expressions")},
      {start + "-[e:knows]->{1,3}(b) LET n = COUNT(e.since) RETURN DISTINCT b._key AS k, n AS n",
       refused(3, "e is read after the pattern: the node BFS binds only the start and the end")},
      {walk + "-[:knows]->{1,3}(a) RETURN DISTINCT a.name AS k",
       refused(2,
               "the end a is bound before the search, which runs point to point to it; the node "
               "BFS answers from the start alone and never reports the start again")},
      {start + "-[:knows]->{1,3}(b:person WHERE b.age > 1)-[:knows]->{1,2}(c)" + distinct_end,
       refused(1, "not one quantified edge: the node BFS crosses one edge per hop")},
      {start + "-[:knows]->{1,3}(b)" + distinct_end + " ORDER BY k LIMIT 2",
       refused(4,
               "a LIMIT or OFFSET keeps rows in the order they arrive, and the node BFS delivers "
               "them in another")},
      {"MATCH ANY SHORTEST (a:person WHERE a._key = $1)-[:knows]->{0,3}(b) RETURN b._key AS k",
       admitted("ANY SHORTEST", "lo = 0")},
      {start + "-[:knows]->{1,3}(b) RETURN b._key AS k", refused(4, every_path)},
      {start + "-[:knows]->{1,3}(b) RETURN COUNT(DISTINCT b) AS n",
       admitted("an aggregate of identity folds", "ACYCLIC")},
      {start + "-[:knows]->{1,3}(b) RETURN COUNT(*) AS n",
       refused(4,
               "an aggregate that counts or sums rows sees one row per path, and the node BFS "
               "gives one per end")},
      {"MATCH ANY (a:person WHERE a._key = $1)-[:knows]->{1,3}(b) RETURN ARRAY_AGG(b._key) AS ks",
       refused(4,
               "ARRAY_AGG keeps rows in the order they arrive, and the node BFS delivers them in "
               "another")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    const std::vector<std::string> lines = search_lines(graph_sql(c.sql));
    // One step line and one reason are expected. ASSERT ends the test here, since lines[1] below
    // would otherwise be read out of range.
    ASSERT_EQ(lines.size(), 2u) << plan_text(graph_sql(c.sql));
    EXPECT_EQ(lines[1], c.why);
  }
}

// What follows the GQL body decides too: the outer SELECT's DISTINCT stands before its count.
TEST_F(GqlPlanReachStatementTest, LaterStagesAndCallBodies) {
  // The count runs over rows that the inner DISTINCT has already reduced, so it is admitted,
  // although COUNT(*) directly over the paths is refused under rule 4.
  EXPECT_EQ(
      search_lines("SELECT count(*) FROM GRAPH_TABLE (g MATCH ACYCLIC (a:person WHERE a._key = "
                   "$1)-[:knows]->{1,3}(b) RETURN DISTINCT b._key AS k)")
          .back(),
      admitted("a Distinct", "ACYCLIC"));
  // A union branch is decided over its own steps and what follows the union: the Distinct of
  // a UNION admits, a UNION ALL leaves every path a row.
  const std::string branch =
      "MATCH ACYCLIC (a:person WHERE a._key = $1)-[:knows]->{1,3}(b) RETURN b._key AS k";
  const std::string union_distinct = graph_sql(branch + " UNION " + branch);
  // Each branch has a seed, a search and a Project, and numbering runs on through the union: the
  // first branch takes 1.1 to 1.3, the second 1.4 to 1.6, which puts the searches at 1.2 and 1.5.
  EXPECT_EQ(
      search_lines(union_distinct),
      (std::vector<std::string>{
          "      1.2. Reach from a to b: the node BFS", "  " + admitted("a Distinct", "ACYCLIC"),
          "      1.5. Reach from a to b: the node BFS", "  " + admitted("a Distinct", "ACYCLIC")}));
  const std::vector<std::string> union_all =
      search_lines(graph_sql(branch + " UNION ALL " + branch));
  // Two lines per branch; index 3 is the reason under the second branch's search.
  ASSERT_EQ(union_all.size(), 4u);
  EXPECT_EQ(
      union_all[3],
      "  " + refused(4,
                     "every path is a row and nothing after it removes duplicates: the node BFS "
                     "gives one row per end"));
  // A search inside a CALL body is never offered: a PathSearch with no line under it.
  const std::vector<std::string> call = search_lines(graph_sql(
      "MATCH (a:person WHERE a._key = $1) CALL (a) { MATCH ACYCLIC (a)-[:knows]->{1,3}(b) "
      "RETURN DISTINCT b._key AS k } RETURN k AS k"));
  // A single line means that the step has neither an admitted nor a refused reason beneath it.
  ASSERT_EQ(call.size(), 1u);
  EXPECT_NE(call[0].find(". PathSearch from a"), std::string::npos) << call[0];
}

TEST_F(GqlPlanReachStatementTest, TheTestSwitchKeepsEverySearch) {
  const std::string sql = graph_sql(
      "MATCH ACYCLIC (a:person WHERE a._key = $1)-[:knows]->{1,3}(b) RETURN DISTINCT b._key AS "
      "k");
  // The switch outlives the call that sets it, so it is turned off again before any ASSERT: an
  // early return in between would leave it on for later tests.
  refuse_reach_decisions_for_tests(true);
  const std::vector<std::string> kept = search_lines(sql);
  refuse_reach_decisions_for_tests(false);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0], "    2. PathSearch from a: every path, mode Acyclic, 4 node positions");
  // With the switch off, the same statement has its reason line again, which shows that the
  // setting did not stick.
  EXPECT_EQ(search_lines(sql).size(), 2u);
}

}  // namespace gql_plan_reach_test
}  // namespace zorvial::lang
