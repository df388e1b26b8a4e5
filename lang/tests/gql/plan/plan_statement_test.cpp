// Whole statements through the parser, plan_gql_query and the EXPLAIN writer, over the planner
// fixture's catalog: each case is a SELECT over GRAPH_TABLE and the exact text the user gets
// back, either the display text of its error or the EXPLAIN lines of its plan's steps (with the
// notices where the case is about one).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "lang/src/explain/gql/gql_explain.h"
#include "lang/src/gql/plan_gql_query.h"
#include "lang/tests/gql/plan/plan_fixture.h"

namespace zorvial::lang {
namespace gql_plan_statement_test {

// A statement: a whole SELECT, or a GRAPH_TABLE body over the graph `g`.
std::string statement_sql(std::string_view statement) {
  // The test is on SELECT with its trailing space. Anything else is taken as a body, so MATCH
  // (n:person) RETURN n.age AS a becomes SELECT * FROM GRAPH_TABLE (g MATCH (n:person) RETURN
  // n.age AS a).
  if (statement.starts_with("SELECT ")) return std::string(statement);
  return "SELECT * FROM GRAPH_TABLE (g " + std::string(statement) + ")";
}

// The step lines of an EXPLAIN text: every line under each "operators, first to last:"
// heading, the inner steps and continuation lines included.
std::string step_lines(const std::string& text) {
  // Walks the text line by line with one flag that says whether the current line belongs to a step
  // section. A plan of several stages has several sections, and their lines are joined without the
  // headings between them.
  std::string out;
  bool in_steps = false;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    // When no newline is left, end is npos and the length is larger than what remains, so substr
    // takes the rest of the text.
    const std::string line = text.substr(start, end - start);
    // Moves start before the continue below can run; moving it later would loop forever on a
    // heading line. Setting it to the size ends the loop after an unterminated last line.
    start = end == std::string::npos ? text.size() : end + 1;
    // The heading is compared in full, its two spaces included, and is not copied to the result.
    if (line == "  operators, first to last:") {
      in_steps = true;
      continue;
    }
    // Step lines are indented by four spaces or more, so a shallower line closes the section. Slot
    // lines are just as deep, but the shallower slots heading before them has already closed it.
    if (!line.starts_with("    ")) in_steps = false;
    // Each kept line ends in a newline, even if the text did not, which is why the expected
    // strings all end in one.
    if (in_steps) out += line + "\n";
  }
  return out;
}

// The text of the refusal of a label scan with a predicate no index answers.
std::string scan_refusal(const std::string& label, const std::string& property,
                         const std::string& suggestion) {
  // The label and the property arrive with their backquotes, because a node without a label is
  // reported as the bare words every collection. The suggestion is the part that depends on which
  // index could help.
  return "error: unsupported: a label scan of " + label + " with a predicate on " + property +
         ": no index answers it, and a scan that reads every row to test it is refused (GQL "
         "profile Q5, QL_CONTRACT §6). " +
         suggestion +
         "; or start the pattern from a key (`_key = ...`) or from a bound variable; or, to scan "
         "on purpose, test it after the pattern with FILTER (`MATCH (n IS site) FILTER n.rating "
         "> 4` reads every row of the label and is budgeted, design §2.6)";
}

// These constants close a step line, newline included, so an expected plan is a plain
// concatenation of lines. This one serves Filter steps as well as Project steps.
constexpr const char* kProjectCharges = " -- charges primary_reads, graph_edges\n";
constexpr const char* kScanCharges = " -- charges candidates, binding_rows\n";
constexpr const char* kKeyCharges = " -- charges key_postings, binding_rows\n";
// For seeds from scalar indexes, one index or several intersected. Seeds from spatial and vector
// indexes charge other counters and spell them out in their cases.
constexpr const char* kIndexCharges = " -- charges scalar_postings, candidates, binding_rows\n";
constexpr const char* kExpandCharges = " -- charges graph_edges, binding_rows\n";
constexpr const char* kBoundCharges = " -- charges binding_rows\n";

// The four spaces fit a top-level step. Project lines inside a union or an apply are indented by
// six and are written out where they occur.
std::string project(std::string_view number, std::string_view items) {
  return "    " + std::string(number) + ". Project " + std::string(items) + kProjectCharges;
}

// One row of a check table. The statement goes through statement_sql, so it may be a body or a
// whole SELECT.
struct StatementCase {
  std::string statement;
  std::string expected;  // the step lines, or "error: " and the display text
};

// Chains the helpers: plan parses and plans, explain prints the plan, steps cuts the print down to
// its step lines, and check compares those with a table. An error from planning or writing travels
// the same way as text, so one table can mix plans and refusals.
class GqlPlanStatement : public testing::PlanFixture {
 protected:
  // The plan of the statement, or its error; the parse must succeed.
  QlResult<GqlPlan> plan(std::string_view statement) {
    const std::string sql = statement_sql(statement);
    auto select = parse_select(sql);
    // These cases are about the planner, so a parse error fails the test here. It is also
    // returned, and the caller's comparison then shows it a second time.
    EXPECT_TRUE(select) << sql << ": " << select.error().display();
    if (!select) return std::unexpected(std::move(select.error()));
    // Cleared for each statement, so that after a call notices_ holds the notices of the latest
    // planned statement alone.
    notices_.clear();
    return plan_gql_query(db(), *select, notices_);
  }

  // The whole EXPLAIN text of the statement's plan, or "error: " and the error's display text.
  std::string explain(std::string_view statement) {
    auto planned = plan(statement);
    // The prefix is added here and is how steps tells an error from a plan, so an expected error
    // must start with it too.
    if (!planned) return "error: " + planned.error().display();
    std::string out;
    auto written = write_gql_plan_text(db(), *planned, notices_, out);
    if (!written) return "error: " + written.error().display();
    return out;
  }

  // The step lines of the statement's EXPLAIN, or its error.
  std::string steps(std::string_view statement) {
    const std::string text = explain(statement);
    // An error has no operators heading, and step_lines would reduce it to an empty string, so it
    // is passed through whole.
    return text.starts_with("error: ") ? text : step_lines(text);
  }

  // Uses EXPECT, so one wrong case does not hide those after it; the trace names the statement
  // that failed.
  void check(const std::vector<StatementCase>& cases) {
    for (const StatementCase& c : cases) {
      SCOPED_TRACE(c.statement);
      EXPECT_EQ(steps(c.statement), c.expected);
    }
  }

  // Filled by plan and handed on to the EXPLAIN writer, which prints the notices after the
  // columns. Tests about notices also read it directly.
  std::vector<std::string> notices_;
};

// Where a pattern starts. A key equality, a usable index or an unfiltered label scan can seed it;
// a label scan with a predicate that no index answers is refused. With two nodes to choose from,
// the planner may start at the other one and test the predicate on arrival.
TEST_F(GqlPlanStatement, LabelScansAndSeeds) {
  // Shared by name = 'x' and lower(name) = 'x'. The index person_lower_name answers neither, and
  // in both cases the suggestion is an index on the plain column.
  const std::string btree_name = "CREATE INDEX ON person USING btree (name) answers it";
  // A predicate on a, as in a.name = 'x', cannot seed a, so the search starts from b with a scan
  // of city and crosses the edge backwards. Written inside the node it becomes the Expand's far
  // filter; written in the MATCH's WHERE it becomes a Filter step after the pattern. With a key
  // seed the remaining conditions are gathered into one Filter right after it, as with age > 30
  // beside _key = 'k'. Comparing _key with the integer 5 is an error, while $1 and NULL are
  // accepted as key lookups.
  check({
      {"MATCH (a:person WHERE a.name = 'x') RETURN a.name AS name",
       scan_refusal("`person`", "`name`", btree_name)},
      // city.loc has only a building spatial index; person.loc's ready one seeds.
      {"MATCH (a:city WHERE ST_DWithin(a.loc, ST_MakePoint(1, 2)::geography, 5)) RETURN a.zip "
       "AS z",
       scan_refusal("`city`", "`loc`", "CREATE INDEX ON city USING gist (loc) answers it")},
      {"MATCH (a:person WHERE ST_DWithin(a.loc, ST_MakePoint(1, 2)::geography, 5)) RETURN a.zip "
       "AS z",
       "    1. Seed a: index `person_loc` on person (ST_DWITHIN(a.loc, ST_MAKEPOINT(1, 2), 5)) -- "
       "charges spatial_postings, candidates, binding_rows\n" +
           project("2", "z := a.zip")},
      {"MATCH (a:person WHERE ST_Distance(a.loc, ST_MakePoint(1, 2)::geography) < 5) RETURN "
       "a.zip AS z",
       scan_refusal("`person`", "`loc`",
                    "no index answers a distance as a filter; ORDER BY the distance with a LIMIT "
                    "ranks through one")},
      // The far node's predicate is tested by the Expand that reaches it.
      {"MATCH (a:person)-[e]->(b:city WHERE b.zip = 1) RETURN b.name AS n",
       std::string("    1. Seed a: SCAN of person") + kScanCharges +
           "    2. Expand a -[e]-> b: outgoing edges, b a new node of city" + kExpandCharges +
           "         far filter, per far node: (b.zip = 1) -- charges primary_reads\n" +
           project("3", "n := b.name")},
      {"MATCH (a:person WHERE a.name = 'x')-[e]->(b:city) RETURN b.name AS n",
       std::string("    1. Seed b: SCAN of city") + kScanCharges +
           "    2. Expand b <-[e]- a: incoming edges, a a new node of person" + kExpandCharges +
           "         far filter, per far node: (a.name = 'x') -- charges primary_reads\n" +
           project("3", "n := b.name")},
      {"MATCH (a:person)-[e]->(b:city) WHERE a.name = 'x' RETURN b.name AS n",
       std::string("    1. Seed b: SCAN of city") + kScanCharges +
           "    2. Expand b <-[e]- a: incoming edges, a a new node of person" + kExpandCharges +
           "    3. Filter after the pattern: (a.name = 'x')" + kProjectCharges +
           project("4", "n := b.name")},
      // Key seeds.
      {"MATCH (p:person WHERE p._key = 5) RETURN p.age AS a",
       "error: unsupported: `_key` is text and is compared with Int(5): a key seed looks up a "
       "text key"},
      {"MATCH (p:person WHERE p._key = $1) RETURN p.age AS a",
       std::string("    1. Seed p: key lookup of $1 in person") + kKeyCharges +
           project("2", "a := p.age")},
      {"MATCH (p:person WHERE p._key = NULL) RETURN p.age AS a",
       std::string("    1. Seed p: key lookup of NULL in person") + kKeyCharges +
           project("2", "a := p.age")},
      {"MATCH (p:person WHERE p._key > 'a')-[e]->(c:city) RETURN c.zip AS z",
       std::string("    1. Seed c: SCAN of city") + kScanCharges +
           "    2. Expand c <-[e]- p: incoming edges, p a new node of person" + kExpandCharges +
           "         far filter, per far node: (p._key > 'a') -- charges primary_reads\n" +
           project("3", "z := c.zip")},
      // Index seeds: a reversed comparison is normalised.
      {"MATCH (p:person WHERE 30 < p.age) RETURN p.name AS name",
       std::string("    1. Seed p: index `person_age` on person (age > 30)") + kIndexCharges +
           project("2", "name := p.name")},
      {"MATCH (p:person WHERE p.age > 30 AND p.zip = 1) RETURN p.name AS name",
       std::string("    1. Seed p: indexes on person, intersected: `person_age` (age > 30) AND "
                   "`person_zip` (zip = 1)") +
           kIndexCharges + project("2", "name := p.name")},
      // No index seed: <>, an index still building, an index over an expression of the field.
      // Alone they are refused scans; after a key seed they are filters.
      {"MATCH (p:person WHERE p.age <> 30) RETURN p.name AS name",
       scan_refusal("`person`", "`age`", "CREATE INDEX ON person USING btree (age) answers it")},
      {"MATCH (p:person WHERE p.score > 1.5) RETURN p.name AS name",
       scan_refusal("`person`", "`score`",
                    "CREATE INDEX ON person USING btree (score) answers it")},
      {"MATCH (p:person WHERE lower(p.name) = 'x') RETURN p.name AS name",
       scan_refusal("`person`", "`name`", btree_name)},
      {"MATCH (p:person WHERE p._key = 'k' AND p.age <> 30 AND p.score > 1.5 AND lower(p.name) = "
       "'x') RETURN p.name AS name",
       std::string("    1. Seed p: key lookup of 'k' in person") + kKeyCharges +
           "    2. Filter right after the seed: (((p.age <> 30) AND (p.score > 1.5)) AND "
           "(LOWER(p.name) = 'x'))" +
           kProjectCharges + project("3", "name := p.name")},
      // A key equality wins over an index.
      {"MATCH (p:person WHERE p.age > 30 AND p._key = 'k') RETURN p.name AS name",
       std::string("    1. Seed p: key lookup of 'k' in person") + kKeyCharges +
           "    2. Filter right after the seed: (p.age > 30)" + kProjectCharges +
           project("3", "name := p.name")},
      // A node without a label, or whose label names two collections: no index seed, a key
      // lookup still.
      {"MATCH (p WHERE p.age > 30) RETURN p.name AS name",
       scan_refusal("every collection", "`age`", "a scalar index on one label's field answers it")},
      {"MATCH (p:person|city WHERE p.zip = 1) RETURN p.name AS name",
       scan_refusal("`person|city`", "`zip`", "a scalar index on one label's field answers it")},
      {"MATCH (p WHERE p._key = 'k') RETURN p.name AS name",
       std::string("    1. Seed p: key lookup of 'k' in every collection") + kKeyCharges +
           project("2", "name := p.name")},
      {"MATCH (p:person|city WHERE p._key = 'k') RETURN p.name AS name",
       std::string("    1. Seed p: key lookup of 'k' in person|city") + kKeyCharges +
           project("2", "name := p.name")},
  });
}

// A condition written after the pattern can still choose the index that seeds it, once its
// variable or column is traced back to the node it came from. Where that move would change the
// result, the condition stays a Filter step.
TEST_F(GqlPlanStatement, FiltersMoveIntoSeedsByLineage) {
  // The moved condition is printed in full with its origin, unlike one written in the node, which
  // appears as plain age > 30.
  const std::string moved_age =
      "    1. Seed p: index `person_age` on person ((p.age > 30) -- moved from FILTER by "
      "lineage)" +
      std::string(kIndexCharges);
  // In the moved cases no Filter step is left, since the seed has taken the condition over. The
  // outer WHERE a > 30 is rewritten through the column p.age AS a into p.age > 30. LIMIT blocks
  // that: filtering before it would pick five matching rows, whereas the statement filters the
  // first five. Under OPTIONAL MATCH a moved condition would yield a row with b NULL where the
  // FILTER drops the row.
  check({
      {"MATCH (p:person) FILTER p.age > 30 RETURN p.name AS name",
       moved_age + project("2", "name := p.name")},
      // A LET between them changes nothing.
      {"MATCH (p:person) LET q = p FILTER p.age > 30 RETURN p.name AS name",
       moved_age + "    2. Let q := p" + kProjectCharges + project("3", "name := p.name")},
      // After a CALL the FILTER stays where it was written.
      {"MATCH (p:person) CALL (p) { MATCH (p)-[e]->(c:city) RETURN c.zip AS z } FILTER p.age > "
       "30 RETURN p.name AS name",
       std::string("    1. Seed p: SCAN of person") + kScanCharges +
           "    2. CallApply: per input row, steps 2.1-2.3 run from it to the end; each row they "
           "give extends the input row with z; an input row they give none is dropped -- "
           "charges binding_rows; the steps are rebuilt for each input row\n"
           "      2.1. Seed p: the node already bound in p" +
           kBoundCharges + "      2.2. Expand p -[e]-> c: outgoing edges, c a new node of city" +
           kExpandCharges + "      2.3. Project z := c.zip" + kProjectCharges +
           "    3. Filter as the FILTER statement: (p.age > 30)" + kProjectCharges +
           project("4", "name := p.name")},
      // A seed inside an OptionalApply is not searched: the FILTER drops rows the apply
      // NULL-extends.
      {"MATCH (a:person WHERE a._key = 'k') OPTIONAL MATCH (b:person WHERE b.zip = 1) FILTER "
       "b.age > 3 RETURN b.zip AS z",
       std::string("    1. Seed a: key lookup of 'k' in person") + kKeyCharges +
           "    2. OptionalApply: per input row, every row step 2.1 gives from it, or that row "
           "once with b NULL when they give none -- charges binding_rows\n"
           "      2.1. Seed b: index `person_zip` on person (zip = 1) -- charges "
           "scalar_postings, candidates, binding_rows, re-evaluated per input row\n"
           "    3. Filter as the FILTER statement: (b.age > 3)" +
           kProjectCharges + project("4", "z := b.zip")},
      // The outer WHERE reaches the seed through the RETURN's column.
      {"SELECT a FROM GRAPH_TABLE (g MATCH (p:person) RETURN p.age AS a) WHERE a > 30",
       "    1. Seed p: index `person_age` on person ((p.age > 30) -- moved from the outer WHERE "
       "by lineage)" +
           std::string(kIndexCharges) + project("2", "a := p.age") + project("3", "a := a")},
      {"SELECT * FROM GRAPH_TABLE (g MATCH (p:person) RETURN p.age AS a, p.zip AS z) WHERE a > "
       "30 AND z = 1",
       "    1. Seed p: indexes on person, intersected: `person_age` ((p.age > 30) -- moved from "
       "the outer WHERE by lineage) AND `person_zip` ((p.zip = 1) -- moved from the outer WHERE "
       "by lineage)" +
           std::string(kIndexCharges) + project("2", "a := p.age, z := p.zip") +
           project("3", "a := a, z := z")},
      // DISTINCT or LIMIT in that RETURN keeps it a Filter over the relation's rows.
      {"SELECT a FROM GRAPH_TABLE (g MATCH (p:person) RETURN DISTINCT p.age AS a) WHERE a > 30",
       std::string("    1. Seed p: SCAN of person") + kScanCharges + project("2", "a := p.age") +
           "    3. Distinct -- holds sort_bytes\n"
           "    4. Filter as the outer WHERE, over the relation's rows (not pushed into the "
           "search): (a > 30)" +
           kProjectCharges + project("5", "a := a")},
      {"SELECT a FROM GRAPH_TABLE (g MATCH (p:person) RETURN p.age AS a LIMIT 5) WHERE a > 30",
       std::string("    1. Seed p: SCAN of person") + kScanCharges + project("2", "a := p.age") +
           "    3. Page LIMIT 5 -- a skipped row is charged where it was produced; a reached "
           "LIMIT stops the input\n"
           "    4. Filter as the outer WHERE, over the relation's rows (not pushed into the "
           "search): (a > 30)" +
           kProjectCharges + project("5", "a := a")},
  });
}

// What surrounds the stages: positions in the outer SELECT, how the columns of UNION branches must
// agree, and how branches are numbered and fed.
TEST_F(GqlPlanStatement, OuterSelectAndUnions) {
  // Steps are numbered straight through both branches, so the second starts at 1.3. UNION ALL and
  // UNION DISTINCT share these lines and differ in the header and in the Distinct after them.
  const std::string union_branches =
      std::string("      1.1. Seed p: SCAN of person") + kScanCharges +
      "      1.2. Project x := p.age" + kProjectCharges + "      1.3. Seed c: SCAN of city" +
      kScanCharges + "      1.4. Project x := c.zip" + kProjectCharges;
  // Positions count from 1, so with one column both 2 and 0 are refused. Branches are compared by
  // column count first, then by name, then by type. The Distinct of a UNION is a step of its own
  // after the union, numbered 2 here. After NEXT the branches read the rows of stage 1 from a
  // buffer, because each of them needs those rows from the start.
  check({
      {"SELECT a FROM GRAPH_TABLE (g MATCH (p:person) RETURN p.age AS a) ORDER BY 2",
       "error: ORDER BY position 2 is not in select list (SQLSTATE 42P10)"},
      {"SELECT a FROM GRAPH_TABLE (g MATCH (p:person) RETURN p.age AS a) GROUP BY 0",
       "error: GROUP BY position 0 is not in select list (SQLSTATE 42P10)"},
      // 1.0 is no position but a constant key.
      {"SELECT count(*) AS c FROM GRAPH_TABLE (g MATCH (p:person) RETURN p.age AS a) GROUP BY 1.0",
       std::string("    1. Seed p: SCAN of person") + kScanCharges + project("2", "a := p.age") +
           "    3. Aggregate by 1.0: c := COUNT(*) -- folds the whole input first; holds "
           "groups, sort_bytes, list_bytes; charges binding_rows\n" +
           project("4", "c := #1")},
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
      // UNION ALL: no Distinct; UNION DISTINCT: one right after the Union.
      {"MATCH (p:person) RETURN p.age AS x UNION ALL MATCH (c:city) RETURN c.zip AS x",
       "    1. Union ALL of 2 branches: branch order, then row order -- branch 1 is steps "
       "1.1-1.2, branch 2 is steps 1.3-1.4; charges nothing of its own\n" +
           union_branches},
      {"MATCH (p:person) RETURN p.age AS x UNION DISTINCT MATCH (c:city) RETURN c.zip AS x",
       "    1. Union DISTINCT of 2 branches, then Distinct: branch order, then row order -- "
       "branch 1 is steps 1.1-1.2, branch 2 is steps 1.3-1.4; charges nothing of its own\n" +
           union_branches + "    2. Distinct -- holds sort_bytes\n"},
      // After NEXT the union is buffered and its branches run per row of the stage before.
      {"MATCH (p:person) RETURN p.age AS a NEXT MATCH (c:city) RETURN c.zip AS x UNION ALL MATCH "
       "(c:city) RETURN c.pop AS x",
       std::string("    1. Seed p: SCAN of person") + kScanCharges + project("2", "a := p.age") +
           "    3. Buffered Union ALL of 2 branches: the rows stage 1 returned, held once and "
           "read by each branch from its start; branch order, then row order -- branch 1 is "
           "steps 3.1-3.2, branch 2 is steps 3.3-3.4; holds sort_bytes\n"
           "      3.1. Seed c: SCAN of city -- charges candidates, binding_rows, re-evaluated per "
           "input row\n"
           "      3.2. Project x := c.zip" +
           kProjectCharges +
           "      3.3. Seed c: SCAN of city -- charges candidates, binding_rows, re-evaluated per "
           "input row\n"
           "      3.4. Project x := c.pop" +
           kProjectCharges},
  });

  // BIGINT and DOUBLE PRECISION meet as DOUBLE PRECISION: the union's slot line says so.
  const std::string joined =
      explain("MATCH (p:person) RETURN p.age AS x UNION MATCH (p:person) RETURN p.score AS x");
  // The line starts with slot 0 right under the heading, so the match also fixes the slot's place.
  // The branches give BIGINT from age and DOUBLE PRECISION from score.
  EXPECT_NE(joined.find("\n  slots:\n    0 x: DOUBLE PRECISION, nullable, returned by stage 1\n"),
            std::string::npos)
      << joined;
}

// Rules for the columns a stage returns, then for sorting, paging, LET, FOR, CALL and EXISTS. Each
// expected plan is complete, so an extra or a missing step fails its case.
TEST_F(GqlPlanStatement, StageReturnsAndLinearStatements) {
  // Two columns called name are refused only when a later stage has to read them by name; as the
  // last RETURN they are allowed. In the aggregate cases #0 is the grouping key and #1 the fold,
  // so two COUNT(*) columns both read #1. The EXISTS under WHERE reads just a, so it runs as step
  // 2, before the Expand to b, and rows it rejects are not expanded.
  check({
      {"MATCH (n:person) RETURN n.name, n.name NEXT RETURN 1 AS one",
       "error: unsupported: stage 1 returns two columns named `name`: the next stage names each "
       "column once; alias one (`AS other_name`)"},
      {"MATCH (n:person) RETURN n.name, n.name",
       std::string("    1. Seed n: SCAN of person") + kScanCharges +
           project("2", "name := n.name, name := n.name")},
      {"SELECT x FROM GRAPH_TABLE (g MATCH (n:person) RETURN n.age + 1)",
       "error: unsupported: stage 1 returns `(n.age + 1)` without a name: a column the outer "
       "SELECT reads is named, `(n.age + 1) AS name`"},
      {"MATCH (n:person) RETURN DISTINCT n.name ORDER BY n.age",
       "error: unsupported: ORDER BY n.age: under RETURN DISTINCT a sort key is a returned "
       "column, since DISTINCT compares whole returned rows (as SQL's SELECT DISTINCT)"},
      // Duplicate aggregates fold once; an aggregate only sorted on is a hidden column.
      {"MATCH (n:person) RETURN n.city AS city, COUNT(*) AS c, COUNT(*) AS d",
       std::string("    1. Seed n: SCAN of person") + kScanCharges +
           "    2. Aggregate by n.city: c := COUNT(*) -- folds the whole input first; holds "
           "groups, sort_bytes, list_bytes; charges binding_rows\n" +
           project("3", "city := #0, c := #1, d := #1")},
      {"MATCH (n:person) RETURN n.city AS city ORDER BY COUNT(*) DESC",
       std::string("    1. Seed n: SCAN of person") + kScanCharges +
           "    2. Aggregate by n.city: #1 := COUNT(*) -- folds the whole input first; holds "
           "groups, sort_bytes, list_bytes; charges binding_rows\n" +
           project("3", "city := #0, #1 := #1 (a sort key, not returned)") +
           "    4. Sort by COUNT(*) DESC -- stable; holds sort_bytes (only offset + limit rows "
           "under a LIMIT)\n"},
      {"MATCH (n:person) RETURN n.zip AS zip GROUP BY COUNT(*)",
       "error: unsupported: GROUP BY COUNT(*): a grouping key holds no aggregate"},
      {"MATCH (n:person) RETURN n.zip AS zip ORDER BY n",
       "error: unsupported: ORDER BY n: `n` is a node, which has no meaningful order; order by "
       "one of its properties, such as `n._key`, or by `ELEMENT_ID(n)`"},
      {"MATCH (n:person) RETURN n.age AS a OFFSET $3 LIMIT $3",
       std::string("    1. Seed n: SCAN of person") + kScanCharges + project("2", "a := n.age") +
           "    3. Page OFFSET $3 LIMIT $3 -- a skipped row is charged where it was produced; a "
           "reached LIMIT stops the input\n"},
      {"LET x = 1, y = x + 1 RETURN y",
       "error: `y` reads `x`, which the same LET assigns: every expression of one LET reads the "
       "scope before it; write a second LET (`LET x = ... LET y = ...`) (SQLSTATE 42703)"},
      {"FOR v IN 5 RETURN v", "error: FOR v IN 5: 5 is BIGINT, not a list (SQLSTATE 42804)"},
      {"FOR v IN $1 RETURN v",
       "    1. Unnest v := each element of $1, in list order -- charges binding_rows, holds "
       "list_bytes\n" +
           project("2", "v := v")},
      {"CALL (z) { MATCH (a:person WHERE a._key = 'k') RETURN a.zip AS q } RETURN q",
       "error: CALL imports `z`, which is not bound before the CALL (SQLSTATE 42703)"},
      {"LET z = 1 CALL (z) { LET w = z RETURN z } RETURN z",
       "error: variable `z` is already bound in this stage (SQLSTATE 42712)"},
      // Two equal EXISTS are planned once, into one hidden slot.
      {"MATCH (a:person WHERE a._key = 'k') RETURN EXISTS { MATCH (a)-[]->(b) } AS x, EXISTS { "
       "MATCH (a)-[]->(b) } AS y",
       std::string("    1. Seed a: key lookup of 'k' in person") + kKeyCharges +
           "    2. ExistsApply EXISTS into hidden slot #1: per input row, steps 2.1-2.2 run from "
           "it until their first row; TRUE when they give one, FALSE when none, and every row is "
           "kept -- charges nothing itself; the steps are rebuilt for each input row\n"
           "      2.1. Seed a: the node already bound in a" +
           kBoundCharges + "      2.2. Expand a -[]-> b: outgoing edges, b a new node of any " +
           "collection" + kExpandCharges + project("3", "x := #1, y := #1")},
      {"MATCH (a:person WHERE a._key = 'k') FILTER EXISTS { CALL () { MATCH (b:person WHERE "
       "b._key = 'j') RETURN b.zip AS z } } RETURN 1 AS one",
       "error: unsupported: CALL inside an EXISTS body: an EXISTS asks only whether a row "
       "exists, so write the CALL's MATCH in the EXISTS body itself"},
      // The filter-mode apply goes right after the seed of the node it reads.
      {"MATCH (a:person WHERE a._key = 'k')-[e]->(b) WHERE EXISTS { MATCH (a)-[:knows]->(c) } "
       "RETURN b.zip AS z",
       std::string("    1. Seed a: key lookup of 'k' in person") + kKeyCharges +
           "    2. ExistsApply EXISTS: per input row, steps 2.1-2.2 run from it until their "
           "first row; the row is kept when they give one -- charges nothing itself; the steps "
           "are rebuilt for each input row\n"
           "      2.1. Seed a: the node already bound in a" +
           kBoundCharges +
           "      2.2. Expand a -[:knows]-> c: outgoing edges, c a new node of any collection" +
           kExpandCharges + "    3. Expand a -[e]-> b: outgoing edges, b a new node of any " +
           "collection" + kExpandCharges + project("4", "z := b.zip")},
  });
}

// `$0` never reaches the planner: the lexer refuses it first, with the same words.
TEST_F(GqlPlanStatement, ParameterZeroIsRefusedByTheLexer) {
  // The wrapped SQL is kept because the byte in the message counts from the start of the whole
  // SELECT, wrapper included; find works it out instead of a fixed number.
  const std::string sql = statement_sql("MATCH (n:person) RETURN n.age AS a LIMIT $0");
  auto select = parse_select(sql);
  // ASSERT, because error() may be read only when there is no select.
  ASSERT_FALSE(select);
  EXPECT_EQ(select.error().display(), "syntax error at byte " + std::to_string(sql.find("$0")) +
                                          ": parameters are numbered from $1");
}

// The column names of the last stage: PostgreSQL's names for unnamed items only under the outer
// SELECT; a final GQL RETURN leaves them "?column?".
TEST_F(GqlPlanStatement, ColumnNamesOfTheLastStage) {
  // Compares only the column names, which the step lines do not show.
  struct NameCase {
    const char* statement;
    std::vector<std::string> columns;
  };
  // The same three expressions appear in both forms: a final RETURN names none of them, while the
  // outer SELECT calls the count count and the cast text. A bare property keeps its own name in
  // either place, even twice.
  const NameCase cases[] = {
      {"MATCH (n:person) RETURN COUNT(*), n.age + 1, CAST(n.age AS TEXT)",
       {"?column?", "?column?", "?column?"}},
      {"SELECT COUNT(*), a + 1, CAST(a AS TEXT) FROM GRAPH_TABLE (g MATCH (n:person) RETURN "
       "n.age AS a) GROUP BY a",
       {"count", "?column?", "text"}},
      {"MATCH (n:person) RETURN n.name, n.name", {"name", "name"}},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.statement);
    auto planned = plan(c.statement);
    // Ends the whole test on a failed plan, as the next line reads through the result.
    ASSERT_TRUE(planned) << planned.error().display();
    EXPECT_EQ(planned->columns, c.columns);
  }
  // FOR over a parameter types the parameter as a list.
  auto unnest = plan("FOR v IN $1 RETURN v");
  ASSERT_TRUE(unnest) << unnest.error().display();
  // The size and then the presence of a type are asserted before the type is read; the parameter
  // list is indexed from 0, so $1 is entry 0.
  ASSERT_EQ(unnest->param_types.size(), 1u);
  ASSERT_TRUE(unnest->param_types[0]);
  EXPECT_EQ(unnest->param_types[0]->kind(), engine::GqlType::Kind::List);
}

// Refusals of malformed path patterns, the notices about edge types without edges, and the line
// between a chain of Expands and a path search.
TEST_F(GqlPlanStatement, PathPatternChecks) {
  // The notice and the note under the Expand step report the same fact in different words, so each
  // has its own expected text.
  const std::string no_edge_yet =
      "edge type `t` has no edge yet: the hop matches nothing until one is written, and the name "
      "is looked up again each time the statement runs";
  const std::string r6 =
      "error: unsupported: an edge COST is the weight ANY CHEAPEST minimises, and this path "
      "pattern has no ANY CHEAPEST selector: remove the COST, or write `ANY CHEAPEST` before the "
      "pattern";
  // Covers two shapes: a pattern with two edge steps, each with its own COST, and a pattern with a
  // single node and no edge. The cheapest search takes exactly one edge step.
  const std::string r4 =
      "error: refused: `ANY CHEAPEST over several edge steps` is Tier 2 -- GQL profile P1: the "
      "cheapest search takes ONE COST, so an ANY CHEAPEST pattern crosses exactly one edge step "
      "-- one edge, quantified or not -- which carries it (design Q36). A COST per step over "
      "several edge steps is a P1 construct.";
  // A repeat ending past position 65535: position i is the i-th (a), the quantified edge's
  // anonymous ends follow them.
  const auto long_pattern = [](size_t nodes) {
    // For nodes = 3 the text is MATCH (a)-(a)-(a)-[e]->{1,2}(b) RETURN 1 AS one.
    std::string text = "MATCH (a)";
    // Starts at 1 because the first (a) is already in the text, so nodes counts all of them.
    for (size_t i = 1; i < nodes; ++i) text += "-(a)";
    return text + "-[e]->{1,2}(b) RETURN 1 AS one";
  };
  // Many rows break one rule each, and some also fix which rule is tested first. A COST without
  // ANY CHEAPEST is refused even though it names the unbound zz. LET a = 1 with the unknown label
  // x reports the label; with the known label person it reports that a is already a value.
  check({
      {"MATCH (a:person)-[e:knows]->*(b:person) RETURN b.age AS x",
       "error: unsupported: an unbounded quantifier (`*`, `+`, `{m,}`) under WALK, with no "
       "selector, enumerates walks without end: give it an upper bound, or write TRAIL or "
       "ACYCLIC (which end on a finite graph), or a selector (ANY, ANY SHORTEST, ANY CHEAPEST) "
       "(GQL profile §4.2)"},
      {"MATCH ANY CHEAPEST (a:person)-[e:knows COST 1]->(b:person)-[f:knows COST 1]->(c:person) "
       "RETURN b.age AS x",
       r4},
      {"MATCH ANY CHEAPEST (a:person) RETURN a.age AS x", r4},
      {"MATCH ANY CHEAPEST (a:person)-[e:knows]->(b:person) RETURN b.age AS x",
       "error: unsupported: ANY CHEAPEST minimises a COST, and its edge has none: write it on "
       "the edge, `-[e IS t COST e.weight]->{1,8}` (GQL profile §8.2)"},
      // A misplaced COST is refused before it is compiled (zz is bound nowhere).
      {"MATCH (a:person)-[e:knows COST zz.w]->(b:person) RETURN b.age AS x", r6},
      {"MATCH ANY SHORTEST (a:person)-[e:knows COST zz.w]->(b:person) RETURN b.age AS x", r6},
      {"MATCH ANY CHEAPEST (a:person)-[e:knows COST b.age]->(b:person) RETURN b.age AS x",
       "error: unsupported: a COST reads only its own edge, constants and parameters (GQL "
       "profile §8.2), and this one names `b`"},
      {"MATCH ANY CHEAPEST (a:person)-[:knows COST a.age]->(b:person) RETURN b.age AS x",
       "error: unsupported: a COST reads only its own edge, constants and parameters (GQL "
       "profile §8.2), and this one names `a`"},
      {"MATCH ((a:person)){1,3} RETURN 1 AS x",
       "error: unsupported: a parenthesized path pattern repeats a subpath that crosses no edge: "
       "write at least one edge inside it"},
      {long_pattern(65535),
       "error: unsupported: a path pattern of more than 65,535 node positions"},
      // The label is resolved before the variable is bound (which would fail: a is a value).
      {"LET a = 1 MATCH (a:x) RETURN 1 AS one", "error: engine: no collection named `x`"},
      {"LET a = 1 MATCH (a:person) RETURN 1 AS one",
       "error: variable `a` is a value bound by a LET of stage 1, not an element: a pattern at "
       "pattern 1 position 0 binds a node or an edge (SQLSTATE 42804)"},
  });
  // One repeat short of the limit is no refusal of the checks (it then needs a path search).
  EXPECT_NE(steps(long_pattern(65534)),
            "error: unsupported: a path pattern of more than 65,535 node positions");

  // An edge type no edge has used: one notice per edge pattern, a line per Expand.
  EXPECT_EQ(steps("MATCH (a:person)-[e:t]->(b:person)-[f:t]->(c:person) RETURN b.age AS x"),
            std::string("    1. Seed a: SCAN of person") + kScanCharges +
                "    2. Expand a -[e:t]-> b: outgoing edges, b a new node of person" +
                kExpandCharges +
                "         edge type `t`: no edge has used it yet; the hop matches nothing until "
                "one is written, and the name is looked up again each time the statement runs\n"
                "    3. Expand b -[f:t]-> c: outgoing edges, c a new node of person" +
                kExpandCharges +
                "         edge type `t`: no edge has used it yet; the hop matches nothing until "
                "one is written, and the name is looked up again each time the statement runs\n" +
                project("4", "x := b.age"));
  // The graph's notice follows the patterns' notices: the context is decided last.
  EXPECT_EQ(notices_, (std::vector<std::string>{
                          no_edge_yet, no_edge_yet,
                          "property graph `g` is read as the base graph: a label outside its "
                          "tables is not refused (docs/core/EDGE_TABLES.md §5.2)"}));

  // A node, an edge and a node with no keyword is a chain of Expands; a path variable or a
  // keyword makes it a path search.
  EXPECT_EQ(steps("MATCH (a:person)-[e:knows]->(b:person) RETURN b.age AS x").find("PathSearch"),
            std::string::npos);
  // The three ways into a path search: a path variable, a path mode and a selector. The pattern is
  // otherwise the same single edge that gives a plain Expand in the check above.
  for (const char* search : {"MATCH p = (a:person)-[e:knows]->(b:person) RETURN b.age AS x",
                             "MATCH TRAIL (a:person)-[e:knows]->(b:person) RETURN b.age AS x",
                             "MATCH ANY CHEAPEST (a:person)-[e:knows COST e.w + $1]->(b:person) "
                             "RETURN b.age AS x"}) {
    SCOPED_TRACE(search);
    // Step 2, since a is seeded first. Only the start of the line is matched, because the selector
    // and mode printed after it differ.
    EXPECT_NE(steps(search).find("    2. PathSearch from a: "), std::string::npos);
  }
}

// How a path search is printed and where its conditions go: into the seed, into a Filter before
// the search, into tests made during it, or into a Filter after it.
TEST_F(GqlPlanStatement, PathSearchSteps) {
  // Begins in the middle of the sentence, so the expected text before it ends with the number of
  // node positions, as in mode Walk, 4.
  constexpr const char* kSearchCharges =
      " node positions -- charges graph_edges, path_states, queue_entries, predecessor_arcs, "
      "binding_rows\n";
  // Refused under a selector because the search keeps one path per end: testing the condition
  // afterwards could discard that path although another one would have passed. Without a selector
  // every path is a row, so there the condition can wait.
  const std::string later =
      "error: unsupported: an inline predicate of this path pattern names `c`, which a later "
      "pattern binds: a selective pattern applies its inline predicates during the search, "
      "before that variable exists; write the condition in the MATCH's WHERE";
  // In the first case a._key = $1 becomes the seed, a.age > 1 the Filter before the search, and
  // the tests on e and b run inside it; the edge test may read a because a is bound by then. In
  // the TRAIL case only b has a key, so the search runs from b although the pattern starts at a.
  // In the last case the COST makes rule 1 refuse a Reach, with the same words as for an edge
  // predicate.
  check({
      // The start node's own test before the search, the others where their variables are.
      {"MATCH p = (a:person WHERE a._key = $1 AND a.age > 1)-[e:knows WHERE e.since > a.age]->"
       "{1,3}(b:person WHERE b.age > 2) RETURN PATH_LENGTH(p) AS n",
       std::string("    1. Seed a: key lookup of $1 in person") + kKeyCharges +
           "    2. Filter right after the seed: (a.age > 1) -- charges primary_reads, "
           "graph_edges\n"
           "    3. PathSearch from a: every path, mode Walk, 4" +
           kSearchCharges +
           "         node filter, per node at position 3: (b.age > 2) -- charges primary_reads\n"
           "         edge filter, per edge: (e.since > a.age) (step 1) -- an outgoing edge "
           "carries its bag; an incoming one charges graph_edges\n"
           "         not Reach: rule 1 fails -- a path variable: the node BFS keeps no path to "
           "bind it\n" +
           project("4", "n := PATH_LENGTH(p)")},
      // Only the last node has a key and nothing reads the order: searched from it.
      {"MATCH TRAIL (a:person)-[:knows]->{1,3}(b:person WHERE b._key = $1) RETURN a.name AS n",
       std::string("    1. Seed b: key lookup of $1 in person") + kKeyCharges +
           "    2. PathSearch from b: every path, mode Trail, 4" + kSearchCharges +
           "         not Reach: rule 4 fails -- every path is a row and nothing after it "
           "removes duplicates: the node BFS gives one row per end\n" +
           project("3", "n := a.name")},
      // A predicate on a later pattern's variable waits for the MATCH's filter.
      {"MATCH p = (a:person WHERE a._key = $1)-[e:knows WHERE e.since = c.age]->(b), "
       "(c:person WHERE c._key = $2) RETURN 1 AS one",
       std::string("    1. Seed a: key lookup of $1 in person") + kKeyCharges +
           "    2. PathSearch from a: every path, mode Walk, 2" + kSearchCharges +
           "         not Reach: rule 1 fails -- a path variable: the node BFS keeps no path to "
           "bind it\n"
           "    3. Seed c: key lookup of $2 in person" +
           kKeyCharges +
           "    4. Filter after the pattern: (e.since = c.age) -- charges primary_reads, "
           "graph_edges\n" +
           project("5", "one := 1")},
      {"MATCH ANY SHORTEST (a:person WHERE a._key = $1)-[e:knows WHERE e.since = c.age]->(b), "
       "(c:person WHERE c._key = $2) RETURN 1 AS one",
       later},
      {"MATCH ANY CHEAPEST (a:person WHERE a._key = $1)-[e:knows COST e.since]->{1,3}(b) RETURN "
       "b.name AS n",
       std::string("    1. Seed a: key lookup of $1 in person") + kKeyCharges +
           "    2. PathSearch from a: ANY CHEAPEST path, mode Walk, 4" + kSearchCharges +
           "         cost, per edge: e.since\n"
           "         not Reach: rule 1 fails -- an edge predicate: the node BFS evaluates none "
           "of this profile's expressions\n" +
           project("3", "n := b.name")},
  });
}

// The layout of the step lines themselves: numbering, indentation, continuation lines and the
// notes that depend on where a step stands.
TEST_F(GqlPlanStatement, ExplainStepLines) {
  // Numbers run on across NEXT, so the second stage of a two-step first stage starts at 3. A
  // branch with one step reads step 2.1, one with more reads steps 2.2-2.3. A hidden sort key is
  // named after its place in the row: #2 behind two returned columns, #1 behind one. A statement
  // that opens with RETURN has no seed, so its Project is step 1.
  check({
      // A one-step scan stage.
      {"MATCH (n:person) RETURN n.name AS name", std::string("    1. Seed n: SCAN of person") +
                                                     kScanCharges + project("2", "name := n.name")},
      // A later stage's seed runs per input row; an already bound one says nothing of it.
      {"MATCH (n:person) RETURN n.name AS n1 NEXT MATCH (m:city) RETURN m.zip AS z",
       std::string("    1. Seed n: SCAN of person") + kScanCharges + project("2", "n1 := n.name") +
           "    3. Seed m: SCAN of city -- charges candidates, binding_rows, re-evaluated per "
           "input row\n" +
           project("4", "z := m.zip")},
      {"MATCH (n:person) RETURN n AS n NEXT MATCH (n)-[e]->(m) RETURN m.age AS a",
       std::string("    1. Seed n: SCAN of person") + kScanCharges + project("2", "n := n") +
           "    3. Seed n: the node already bound in n" + kBoundCharges +
           "    4. Expand n -[e]-> m: outgoing edges, m a new node of any collection" +
           kExpandCharges + project("5", "a := m.age")},
      {"MATCH (n:person) RETURN n.age AS a OFFSET $2",
       std::string("    1. Seed n: SCAN of person") + kScanCharges + project("2", "a := n.age") +
           "    3. Page OFFSET $2 -- a skipped row is charged where it was produced; a reached "
           "LIMIT stops the input\n"},
      // An ExistsApply numbered 4 with two inner steps: indent 6, continuation lines 11.
      {"MATCH (a:person WHERE a._key = 'k')-[e]->(b)-[f]->(c) FILTER EXISTS { MATCH "
       "(c)-[]->(d WHERE d.zip = 1) } RETURN 1 AS one",
       std::string("    1. Seed a: key lookup of 'k' in person") + kKeyCharges +
           "    2. Expand a -[e]-> b: outgoing edges, b a new node of any collection" +
           kExpandCharges +
           "    3. Expand b -[f]-> c: outgoing edges, c a new node of any collection" +
           kExpandCharges +
           "    4. ExistsApply EXISTS: per input row, steps 4.1-4.2 run from it until their "
           "first row; the row is kept when they give one -- charges nothing itself; the steps "
           "are rebuilt for each input row\n"
           "      4.1. Seed c: the node already bound in c" +
           kBoundCharges +
           "      4.2. Expand c -[]-> d: outgoing edges, d a new node of any collection" +
           kExpandCharges +
           "           far filter, per far node: (d.zip = 1) -- charges primary_reads\n" +
           project("5", "one := 1")},
      // A UNION DISTINCT numbered 2 with branches of one and two steps.
      {"RETURN 1 AS a NEXT RETURN a AS x UNION MATCH (c:city) RETURN c.zip AS x",
       project("1", "a := 1") +
           "    2. Buffered Union DISTINCT of 2 branches, then Distinct: the rows stage 1 "
           "returned, held once and read by each branch from its start; branch order, then row "
           "order -- branch 1 is step 2.1, branch 2 is steps 2.2-2.3; holds sort_bytes\n"
           "      2.1. Project x := a" +
           kProjectCharges +
           "      2.2. Seed c: SCAN of city -- charges candidates, binding_rows, re-evaluated per "
           "input row\n"
           "      2.3. Project x := c.zip" +
           kProjectCharges + "    3. Distinct -- holds sort_bytes\n"},
      // A hidden sort key as the third column.
      {"MATCH (n:person) RETURN n.name AS name, n.zip AS z ORDER BY n.age",
       std::string("    1. Seed n: SCAN of person") + kScanCharges +
           project("2", "name := n.name, z := n.zip, #2 := n.age (a sort key, not returned)") +
           "    3. Sort by n.age -- stable; holds sort_bytes (only offset + limit rows under a "
           "LIMIT)\n"},
      // The distance key stays the first sort key; the seed's order enables the early stop.
      {"MATCH (n:doc) RETURN n._key AS k ORDER BY n.emb <=> $1 LIMIT 3",
       "    1. Seed n: index `doc_emb` on doc (ordered by (n.emb <=> $1), exact) -- charges "
       "vector_sidecars, vector_lanes, candidates, binding_rows\n" +
           project("2", "k := n._key, #1 := (n.emb <=> $1) (a sort key, not returned)") +
           "    3. Sort by (n.emb <=> $1) -- stable; holds sort_bytes (only offset + limit rows "
           "under a LIMIT); fed in the seed's index order, it stops at the first row past the "
           "worst it keeps\n"
           "    4. Page LIMIT 3 -- a skipped row is charged where it was produced; a reached "
           "LIMIT stops the input\n"},
  });
  const std::string quantized =
      steps("MATCH (n:doc) RETURN n._key AS k ORDER BY n.qemb <=> $1 LIMIT 3");
  // Unlike the exact index in the table above, the quantized one allows the early stop only when
  // ef_search is set, and the note says so. Only this line is matched; the seed and the Page step
  // are left open.
  EXPECT_NE(quantized.find("    3. Sort by (n.qemb <=> $1) -- stable; holds sort_bytes (only "
                           "offset + limit rows under a LIMIT); when SET LOCAL ef_search is set, "
                           "fed in the seed's index order, it stops at the first row past the "
                           "worst it keeps\n"),
            std::string::npos)
      << quantized;
}

// Reads the slots section, which step_lines throws away, so these checks search the full EXPLAIN
// text.
TEST_F(GqlPlanStatement, ExplainSlotLines) {
  // An unnamed hidden EXISTS slot is #3; nodes without a label and edges without a type.
  const std::string exists = explain(
      "MATCH (a:person WHERE a._key = 'k')-[e]->(b) RETURN EXISTS { MATCH (b)-[]->(c) } "
      "AS x");
  // The match runs from the slots heading to the operators heading, so no further slot can hide in
  // between. The unnamed edge in the EXISTS body gets no slot, and b, already bound, is not listed
  // again. Positions count nodes and edges together: a is 0, e is 1 and b is 2.
  EXPECT_NE(exists.find("  slots:\n"
                        "    0 a: node of person, never null, bound at pattern 1 position 0\n"
                        "    1 e: edge of any type, never null, bound at pattern 1 position 1\n"
                        "    2 b: node of any collection, never null, bound at pattern 1 "
                        "position 2\n"
                        "    3 #3: BOOLEAN, never null, bound at an EXISTS of stage 1\n"
                        "    4 c: node of any collection, never null, bound at pattern 2 position "
                        "2, local to an EXISTS body\n"
                        "  operators, first to last:\n"),
            std::string::npos)
      << exists;
  // The step names the hidden slot by the number it has in the slot list, so the two must agree.
  EXPECT_NE(exists.find("    3. ExistsApply EXISTS into hidden slot #3: "), std::string::npos)
      << exists;
  // A list parameter whose element type nothing fixes: its element is TEXT.
  const std::string unnest = explain("FOR v IN $1 RETURN v");
  EXPECT_NE(unnest.find("    0 v: TEXT, nullable, bound at a FOR of stage 1\n"), std::string::npos)
      << unnest;
  // A typed edge, and the columns returned to the next stage.
  const std::string typed =
      explain("MATCH (a:person)-[e:knows]->(b:person) RETURN b.age AS x NEXT RETURN x AS y");
  EXPECT_NE(typed.find("    1 e: edge of knows, never null, bound at pattern 1 position 1\n"),
            std::string::npos)
      << typed;
  // Slots are numbered afresh in each stage: x is slot 0 of stage 2, and a, e and b of stage 1 are
  // gone. The type BIGINT comes from person.age.
  EXPECT_NE(typed.find("NEXT: stage 2 reads the rows stage 1 returned, and nothing else of them\n"
                       "stage 2:\n"
                       "  slots:\n"
                       "    0 x: BIGINT, nullable, returned by stage 1\n"),
            std::string::npos)
      << typed;
}

// How the graph name in the statement is resolved and reported, in the first line of the EXPLAIN
// text and in the notices at its end.
TEST_F(GqlPlanStatement, GraphContextHeaderAndNotices) {
  struct ContextCase {
    const char* sql;
    const char* header;
    std::vector<std::string> notices;
  };
  // The name decides together with the pattern. Base is the base graph under any spelling shown
  // here and gives no notice, while the property graph g is read as the base graph and says so.
  // The unknown name nowhere counts as the base graph while the pattern has nodes only; once an
  // edge is crossed it becomes a graph context that is looked up at each open.
  const ContextCase cases[] = {
      {"SELECT * FROM GRAPH_TABLE (Base MATCH (a:person)-[e:knows]->(b:person) RETURN b.age AS x)",
       "GQL plan over graph `Base` (the base graph), 1 stage\n",
       {}},
      {"SELECT * FROM GRAPH_TABLE (g MATCH (a:person)-[e:knows]->(b:person) RETURN b.age AS x)",
       "GQL plan over graph `g` (the base graph), 1 stage\n",
       {"property graph `g` is read as the base graph: a label outside its tables is not refused "
        "(docs/core/EDGE_TABLES.md §5.2)"}},
      {"SELECT * FROM GRAPH_TABLE (nowhere MATCH (a:person) RETURN a.age AS x)",
       "GQL plan over graph `nowhere` (the base graph), 1 stage\n",
       {}},
      {"SELECT * FROM GRAPH_TABLE (nowhere MATCH (a:person)-[e:knows]->(b:person) RETURN b.age "
       "AS x)",
       "GQL plan over graph `nowhere` (graph context `nowhere`, looked up at each open), 1 "
       "stage\n",
       {"graph context `nowhere` has no edge yet: every hop matches nothing until one is "
        "written, and the name is looked up again each time the statement runs"}},
  };
  for (const ContextCase& c : cases) {
    SCOPED_TRACE(c.sql);
    // Explains before the checks below, because this call is what refills notices_.
    const std::string text = explain(c.sql);
    EXPECT_TRUE(text.starts_with(c.header)) << text;
    // Compares the whole list, so an unexpected notice fails the cases that expect none.
    EXPECT_EQ(notices_, c.notices);
    std::string notice_lines;
    for (const std::string& notice : c.notices) notice_lines += "notice: " + notice + "\n";
    // The text must end here, which fixes both the order, columns before notices, and that nothing
    // follows them.
    EXPECT_TRUE(text.ends_with("columns: x\n" + notice_lines)) << text;
  }
}

// A kept plan outlives the parsed statement: no stored scope points into it, and the plan still
// explains once the statement is gone.
TEST_F(GqlPlanStatement, APlanKeepsNoPointerIntoTheParsedStatement) {
  // Held on the heap so that the parsed statement can be destroyed while the plan lives on. The
  // text places an EXISTS in a FILTER and in a LET of the first stage and one in each UNION
  // branch, so that stages and branches both have something to keep.
  auto select = std::make_unique<GraphTableSelect>(body(
      "MATCH (a:person WHERE a._key = 'k') FILTER EXISTS { MATCH (a)-[]->(b) } LET v = EXISTS { "
      "MATCH (a)<-[]-(b2) } RETURN a.zip AS z "
      "NEXT MATCH (c:city WHERE c._key = 'j') FILTER EXISTS { MATCH (c)<-[]-(d) } RETURN z AS z "
      "UNION MATCH (p:person WHERE p._key = 'q') LET w = EXISTS { MATCH (p)-[]->(q) } RETURN "
      "p.zip AS z"));
  // Calls the planner directly, since plan() would own the parsed statement itself and leave the
  // test no say in when it dies.
  auto planned = plan_gql_query(db(), *select, notices_);
  ASSERT_TRUE(planned) << planned.error().display();
  // From here on the plan stands alone; the checks and the printing below all run after the
  // statement is gone.
  select.reset();
  const GqlPlan& kept = *planned;
  // NEXT makes two stages, and the UNION belongs to the second one.
  ASSERT_EQ(kept.stages.size(), 2u);
  size_t branches = 0;
  for (const GqlStage& stage : kept.stages) {
    EXPECT_TRUE(stage.scope.exists_slots().empty()) << "stage from step " << stage.first_step;
  }
  for (const PlanStep& step : kept.steps) {
    // The branch scopes hang off the union's step and not off the stage, so the loop over the
    // stages does not reach them.
    if (const auto* union_step = std::get_if<UnionStep>(&step.step)) {
      for (const UnionBranch& branch : union_step->branches) {
        EXPECT_TRUE(branch.scope.exists_slots().empty());
        ++branches;
      }
    }
  }
  // Shows that the loop above did visit both branches; without a union step its checks would pass
  // by not running.
  EXPECT_EQ(branches, 2u);
  std::string out;
  // Printing walks the kept plan again, so the text has to come from what the plan itself holds.
  ASSERT_TRUE(write_gql_plan_text(db(), kept, notices_, out));
  // The two LET cases store their EXISTS in a hidden slot, so this line must appear in the text.
  EXPECT_NE(out.find("ExistsApply EXISTS into hidden slot"), std::string::npos) << out;
}

}  // namespace gql_plan_statement_test
}  // namespace zorvial::lang
