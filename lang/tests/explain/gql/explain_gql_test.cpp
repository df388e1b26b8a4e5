/*
 * Checks the text that explain_gql gives for GQL plans, above all the frame around the operators:
 * header, statement, stage headings, columns, budget, rebind, rows, work and notices. Each test
 * plans a SELECT over GRAPH_TABLE with plan_of and hands the plan to explain_gql together with run
 * totals made up in the test, so no query has to be executed. frame_lines drops the slot and step
 * lines, whose wording is not compared here. Planning writes into the fixture's notices_, which
 * outlives a single plan, so a test that plans again and then reads the notices clears them first.
 */
#include "lang/src/explain/gql/explain_gql.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "lang/src/explain/explain_work_line.h"
#include "lang/src/gql/plan_gql_query.h"
#include "lang/tests/gql/plan/plan_fixture.h"

namespace zorvial::lang {
namespace gql_explain_gql_test {

using Lines = std::vector<std::string>;

// Does not depend on the plan: the same line is expected for all four graphs of the frame test.
constexpr const char* kBudgetLine =
    "budget: every operator stops at the deadline and at a cancel; the work it charges (the "
    "resources above, and binding_rows) is bounded by the caller's budget, and the memory "
    "resources (sort_bytes, list_bytes, queue_entries, predecessor_arcs) by their fixed caps, "
    "which no budget lifts";
// Expected when no name is left to look up, which includes a graph that is named but not read
// because the pattern has no edge.
constexpr const char* kRebind =
    "rebind: yes -- a GQL plan folds no parameter value: every $n is read when an execution opens";
// Expected when the plan reads an edge type or a graph context that no edge has used yet.
constexpr const char* kRebindPending =
    "rebind: yes -- a GQL plan folds no parameter value: every $n is read when an execution "
    "opens, and the names no edge has used yet are looked up again then";

// Plans over the planner fixture's catalog and collects the notices of planning, so that they can
// be passed on to explain_gql or compared with its text.
class GqlExplainGqlTest : public testing::PlanFixture {
 protected:
  // The plan of a whole SELECT over GRAPH_TABLE.
  GqlPlan plan_of(std::string_view sql) {
    // The function returns a value, so it can't use ASSERT, which needs a void function. A failure
    // is recorded by EXPECT and an empty plan is returned; the calling test then runs on with that
    // plan.
    auto select = parse_select(sql);
    EXPECT_TRUE(select) << sql << ": " << select.error().display();
    if (!select) return GqlPlan{};
    auto plan = plan_gql_query(db(), *select, notices_, std::nullopt);
    EXPECT_TRUE(plan) << sql << ": " << plan.error().display();
    return plan ? std::move(*plan) : GqlPlan{};
  }

  // The lines of the text that are not slot or step lines (those are indented 4 or more).
  static Lines frame_lines(const std::string& text) {
    Lines lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
      // rfind with position 0 is a prefix test. "  slots:" and "  columns: ..." have two spaces
      // and stay, while "    1. Seed ..." has four and is dropped.
      if (line.rfind("    ", 0) != 0) lines.push_back(line);
    }
    return lines;
  }

  std::vector<std::string> notices_;
};

// The values set here all differ from one another, so a number printed under the wrong name shows
// up in the comparison.
GqlRunTotals some_totals() {
  GqlRunTotals totals;
  totals.rows = 3;
  totals.pages = 2;
  totals.work.candidates = 5;
  totals.work.primary_reads = 4;
  totals.gql.binding_rows = 7;
  totals.gql.sort_bytes = 96;
  totals.gql.list_bytes = 8;
  return totals;
}

// The first half comes from explain_work_line, so its wording is not pinned here. The second half
// is a literal that fits only some_totals(): the zeros are the counters it leaves unset.
std::string work_line(const GqlRunTotals& totals) {
  return explain_work_line(totals.work) +
         " binding_rows=7 path_states=0 queue_entries=0 predecessor_arcs=0 sort_bytes=96 "
         "list_bytes=8";
}

TEST_F(GqlExplainGqlTest, TheFrameAroundOneStage) {
  struct Case {
    const char* sql;
    const char* header;
  };
  // One case for each header wording. `base` is recognised in capitals too, but is printed as the
  // statement wrote it.
  const Case cases[] = {
      {"SELECT * FROM GRAPH_TABLE (base MATCH (n:person) RETURN n.name AS name, n.age AS n)",
       "GQL plan over graph `base` (the base graph), 1 stage"},
      {"SELECT * FROM GRAPH_TABLE (BASE MATCH (n:person)-[:knows]->(m) RETURN n.name AS name, "
       "n.age AS n)",
       "GQL plan over graph `BASE` (the base graph), 1 stage"},
      {"SELECT * FROM GRAPH_TABLE (elsewhere MATCH (n:person) RETURN n.name AS name, n.age AS n)",
       "GQL plan over graph `elsewhere` (not read: no pattern has an edge), 1 stage"},
      {"SELECT * FROM GRAPH_TABLE (g MATCH (n:person)-[:knows]->(m) RETURN n.name AS name, n.age "
       "AS n)",
       "GQL plan over graph `g` (a property graph, read as the base graph), 1 stage"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    // Without this, the notices of earlier cases would be printed again with the later plans.
    notices_.clear();
    const GqlPlan plan = plan_of(c.sql);
    const GqlRunTotals totals = some_totals();
    auto text = explain_gql(db(), plan, notices_, totals);
    ASSERT_TRUE(text) << text.error().display();
    // With the indented lines dropped, "  slots:" is followed directly by the operators heading.
    // The order of the entries matters, since the two vectors are compared whole.
    Lines expected = {c.header,
                      "statement: " + plan.statement_text,
                      "stage 1:",
                      "  slots:",
                      "  operators, first to last:",
                      "  columns: name TEXT, n BIGINT",
                      kBudgetLine,
                      kRebind,
                      "rows: 3 in 2 page(s)",
                      work_line(totals)};
    // Notices come last, one line each, in the order in which planning gave them.
    for (const std::string& notice : notices_) expected.push_back("notice: " + notice);
    EXPECT_EQ(frame_lines(*text), expected) << *text;
    // getline gives the same lines with or without a final newline, so that is checked on the text
    // itself.
    EXPECT_EQ(text->back(), '\n');
  }
}

TEST_F(GqlExplainGqlTest, LaterStagesSayWhatTheyRead) {
  const GqlPlan next = plan_of(
      "SELECT * FROM GRAPH_TABLE (base MATCH (n:person) RETURN n.age AS a NEXT FILTER a > 1 "
      "RETURN a AS a)");
  auto text = explain_gql(db(), next, {}, GqlRunTotals{});
  ASSERT_TRUE(text) << text.error().display();
  const Lines lines = frame_lines(*text);
  ASSERT_GE(lines.size(), 6u);
  EXPECT_EQ(lines[0], "GQL plan over graph `base` (the base graph), 2 stages");
  const Lines stages(lines.begin() + 2, lines.begin() + 9);
  EXPECT_EQ(stages, (Lines{"stage 1:", "  slots:", "  operators, first to last:",
                           "NEXT: stage 2 reads the rows stage 1 returned, and nothing else of "
                           "them",
                           "stage 2:", "  slots:", "  operators, first to last:"}));

  // A WHERE outside GRAPH_TABLE adds a second stage although the statement has no NEXT, and that
  // stage is labelled as the outer SELECT.
  const GqlPlan outer =
      plan_of("SELECT a FROM GRAPH_TABLE (base MATCH (n:person) RETURN n.age AS a) WHERE a > 1");
  text = explain_gql(db(), outer, {}, GqlRunTotals{});
  ASSERT_TRUE(text) << text.error().display();
  EXPECT_NE(text->find("\nouter SELECT: reads the rows stage 1 returned, as the relation's "
                       "columns, and nothing else of them\nstage 2 (the outer SELECT):\n"),
            std::string::npos)
      << *text;
  // Totals of zero are still printed; the line is not left out.
  EXPECT_NE(text->find("\nrows: 0 in 0 page(s)\n"), std::string::npos);
}

// Covers the two kinds of pending name: an edge type, which shows only in the rebind line, and a
// graph context, which also changes the header and gives a notice.
TEST_F(GqlExplainGqlTest, PendingNamesAreLookedUpAgain) {
  // An edge type no edge has used yet, and a graph context not in the dictionary.
  const GqlPlan type = plan_of(
      "SELECT * FROM GRAPH_TABLE (base MATCH (n:person)-[:unwritten]->(m) RETURN m.age AS a)");
  auto text = explain_gql(db(), type, {}, GqlRunTotals{});
  ASSERT_TRUE(text) << text.error().display();
  EXPECT_NE(text->find(std::string("\n") + kRebindPending + "\n"), std::string::npos) << *text;

  // Drops what planning the first statement may have left, since the exact number of notices is
  // checked below.
  notices_.clear();
  const GqlPlan context = plan_of(
      "SELECT * FROM GRAPH_TABLE (nowhere MATCH (n:person)-[:knows]->(m) RETURN m.age AS a)");
  text = explain_gql(db(), context, notices_, GqlRunTotals{});
  ASSERT_TRUE(text) << text.error().display();
  // rfind from position 0 must return 0, so the header has to be the very first line of the text.
  EXPECT_EQ(text->rfind("GQL plan over graph `nowhere` (a named context no edge has used yet: "
                        "looked up again each time the statement runs), 1 stage\n",
                        0),
            0u)
      << *text;
  EXPECT_NE(text->find(std::string("\n") + kRebindPending + "\n"), std::string::npos) << *text;
  ASSERT_EQ(notices_.size(), 1u);
  EXPECT_NE(text->find("\nnotice: " + notices_[0] + "\n"), std::string::npos);
}

// One column for each kind of type name, including a list: ARRAY_AGG over the integer `age` is
// printed as BIGINT[].
TEST_F(GqlExplainGqlTest, ColumnTypesPrintByTheirSqlNames) {
  const GqlPlan plan = plan_of(
      "SELECT * FROM GRAPH_TABLE (base MATCH (n:person) RETURN n.score AS s, n.born AS b, "
      "ARRAY_AGG(n.age) AS l, n.loc AS g, n._key AS k)");
  auto text = explain_gql(db(), plan, {}, GqlRunTotals{});
  ASSERT_TRUE(text) << text.error().display();
  EXPECT_NE(text->find("\n  columns: s DOUBLE PRECISION, b TIMESTAMPTZ, l BIGINT[], g GEOMETRY, "
                       "k TEXT\n"),
            std::string::npos)
      << *text;
}

}  // namespace gql_explain_gql_test
}  // namespace zorvial::lang
