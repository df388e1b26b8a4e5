/*
 * Runs GQL plans through bind_plan against a small stored graph and checks the delivered pages,
 * the errors and the limits. A query is first compiled into a plan; pages() then runs it and
 * records what the page callback sees, and rows() flattens and sorts those pages so that a test
 * need not know the row order. One plan can be run many times with other parameters, page sizes or
 * limits, also after the data has changed. A second fixture only plans and compares the shape of
 * the operator trees. The last one runs a query over a store in which a chosen read fails.
 */
#include "lang/src/gql/run/bind_plan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/engine/src/catalog/collections/flush.h"
#include "core/engine/src/catalog/collections/open.h"
#include "core/engine/src/index/graph/graph_dictionary.h"
#include "core/engine/src/index/graph/link.h"
#include "core/engine/src/writes/row_put.h"
#include "core/engine/tests/support/store_fault_util.h"
#include "core/kernel/src/base/debug_fmt.h"
#include "core/kernel/src/base/str.h"
#include "lang/src/catalog/relation_names.h"
#include "lang/src/compiled/compiled_statement.h"
#include "lang/src/gql/plan_gql_query.h"
#include "lang/src/statement/prepared_plan.h"
#include "lang/src/syntax/sql/parser.h"
#include "lang/src/syntax/sql/statement.h"
#include "lang/tests/gql/plan/plan_fixture.h"
#include "lang/tests/sql/compile_fixture.h"
#include "lang/tests/support/graph_builder.h"
#include "lang/tests/support/session_fixture.h"

namespace zorvial::lang {
namespace gql_bind_plan_test {

using engine::GqlValue;

// What one page delivered: its rows as debug texts and its done flag.
struct PageSeen {
  std::vector<std::string> rows;
  bool done = false;
  // Equality covers the rows, their order and the done flag, so comparing two runs also compares
  // where their pages end.
  bool operator==(const PageSeen&) const = default;
};

// The debug text names the type of a value, as in `Int(30)`, so an integer and a text with the
// same digits do not compare equal.
std::string row_text(const engine::GqlRow& row) {
  std::string text;
  for (const GqlValue& value : row) {
    if (!text.empty()) text += " ";
    text += kernel::debug_string(value);
  }
  return text;
}

ParamValue int_param(int64_t value) { return ParamValue{ParamValue::Int{value}}; }
ParamValue text_param(std::string value) { return ParamValue{ParamValue::Text{std::move(value)}}; }

class GqlBindPlanTest : public testing::SessionFixture {
 protected:
  void SetUp() override {
    for (const std::string& sql :
         testing::GraphBuilder()
             .vertices("person", "name TEXT, age BIGINT")
             .edges({.name = "knows", .source = "person", .destination = "person", .keyed = true})
             .statements())
      ok(sql);
    ok("INSERT INTO person (_key, name, age) VALUES ('a', 'ann', 30), ('b', 'bob', 40), "
       "('c', 'cy', 50), ('d', 'di', 60), ('e', 'ed', 70)");
    // a, b and c form a cycle with the extra edge from a to c, while d and e have no edge. Tests
    // rely on this: d and e are the persons that OPTIONAL MATCH and NOT EXISTS handle without a
    // match.
    ok("INSERT INTO knows (src, dst) VALUES ('a', 'b'), ('b', 'c'), ('a', 'c'), ('c', 'a')");
  }

  // The GQL plan of `sql`, prepared as a statement is, with a null for each parameter it names
  // (a GQL plan folds none of them).
  std::shared_ptr<const GqlPlan> plan(std::string_view sql) {
    // This parse only counts the parameters, and its result is dropped. A text that does not parse
    // is reported by compile() below.
    uint64_t taken = 0;
    (void)parse(sql, taken);
    std::vector<ParamValue> nulls(taken, ParamValue{ParamValue::Null{}});
    auto prepared = session_.sql().compile(sql, std::move(nulls), engine::QueryBudget{}, nullptr);
    EXPECT_TRUE(prepared) << sql << ": " << prepared.error().display();
    if (!prepared) return nullptr;
    const auto* gql = std::get_if<CompiledStatement::Gql>(&prepared->compiled.value);
    EXPECT_NE(gql, nullptr) << sql;
    // Returning the shared pointer keeps the plan alive after `prepared` is gone. On failure the
    // result is null, so callers check it before they use it.
    return gql ? gql->plan.plan : nullptr;
  }

  // Every page a run delivered, or its error's display text.
  std::variant<std::vector<PageSeen>, std::string> pages(
      const GqlPlan& gql, const std::vector<ParamValue>& params, uint32_t page_rows = 8192,
      std::optional<engine::MonoInstant> deadline = std::nullopt,
      const engine::Interrupt* interrupt = nullptr,
      std::optional<engine::GqlLimits> limits = std::nullopt) {
    std::vector<PageSeen> seen;
    // Limits passed by the caller replace the default ones altogether, and the deadline argument
    // only goes into the defaults. A test that passes both would run without its deadline, unless
    // it puts one into the limits as well.
    const GqlRun run{session_.db(), params,
                     page_rows,     limits.value_or(gql_run_limits(deadline)),
                     interrupt,     std::nullopt};
    // The rows are turned into text inside the callback, so nothing refers to the page once it
    // returns. It reports success each time and therefore never ends a run itself.
    auto done = bind_plan(gql, run, [&](GqlPage& page) -> QlResult<void> {
      PageSeen one;
      for (const engine::GqlRow& row : page.rows) one.rows.push_back(row_text(row));
      one.done = page.done;
      seen.push_back(std::move(one));
      return {};
    });
    // An error replaces everything delivered before it, so a test sees either all pages of a
    // complete run or the error text alone.
    if (!done) return done.error().display();
    return seen;
  }

  // The rows of a run, sorted, or its error.
  std::variant<std::vector<std::string>, std::string> rows(
      const GqlPlan& gql, const std::vector<ParamValue>& params = {}, uint32_t page_rows = 8192) {
    // Sorting makes the comparison one of multisets: duplicates still count, but row order and
    // page borders do not. Tests about either of those call pages() directly.
    auto delivered = pages(gql, params, page_rows);
    if (auto* error = std::get_if<std::string>(&delivered)) return *error;
    std::vector<std::string> all;
    for (const PageSeen& page : std::get<std::vector<PageSeen>>(delivered)) {
      all.insert(all.end(), page.rows.begin(), page.rows.end());
    }
    std::sort(all.begin(), all.end());
    return all;
  }
};

using Rows = std::vector<std::string>;

TEST_F(GqlBindPlanTest, ParametersAreCountedAndOffsetAndLimitCountsChecked) {
  auto reads_three = plan(
      "SELECT * FROM GRAPH_TABLE (g MATCH (p:person WHERE p.age > $1 AND p.name <> $2) "
      "RETURN p.name AS n, $3 AS x)");
  auto limited = plan("SELECT * FROM GRAPH_TABLE (g MATCH (p:person) RETURN p.name AS n LIMIT $1)");
  ASSERT_TRUE(reads_three && limited);
  // The cases hold raw pointers to the plans; the two shared pointers above own them for the whole
  // test.
  struct Case {
    const GqlPlan* plan;
    std::vector<ParamValue> params;
    std::optional<std::string> error;  // none: binds and runs
  };
  // The error names the first parameter without a value: $3 when two of three are given and $1
  // when none is. A LIMIT count is checked when the plan is bound, since its value is not known
  // earlier; -1 and a text are refused, while 0 is a valid count.
  const Case cases[] = {
      {reads_three.get(),
       {int_param(1), text_param("x")},
       "parameter: $3 is not bound: the statement reads 3 parameter(s) and 2 were given"},
      {reads_three.get(),
       {},
       "parameter: $1 is not bound: the statement reads 3 parameter(s) and 0 were given"},
      {limited.get(),
       {int_param(-1)},
       "parameter: $1 is an OFFSET or LIMIT count: an integer from 0 to 9223372036854775807, not "
       "Int(-1)"},
      {limited.get(),
       {text_param("x")},
       "parameter: $1 is an OFFSET or LIMIT count: an integer from 0 to 9223372036854775807, not "
       "Text(\"x\")"},
      {limited.get(), {int_param(0)}, std::nullopt},
      {limited.get(), {int_param(2)}, std::nullopt},
  };
  for (const Case& c : cases) {
    auto answer = rows(*c.plan, c.params);
    if (c.error) {
      ASSERT_TRUE(std::holds_alternative<std::string>(answer));
      EXPECT_EQ(std::get<std::string>(answer), *c.error);
    } else {
      // The streamed text is evaluated only if the assertion fails, and the variant then holds the
      // error string, so this std::get cannot throw.
      ASSERT_TRUE(std::holds_alternative<Rows>(answer)) << std::get<std::string>(answer);
      // The expected number of rows is the parameter itself. That works because the table has five
      // persons, more than either count used here.
      const auto limit = static_cast<size_t>(std::get<ParamValue::Int>(c.params[0].value).value);
      EXPECT_EQ(std::get<Rows>(answer).size(), limit);
    }
  }
}

TEST_F(GqlBindPlanTest, PageSizesOutsideOneTo8192AreRefused) {
  auto all = plan("SELECT * FROM GRAPH_TABLE (g MATCH (p:person) RETURN p.name AS n)");
  ASSERT_TRUE(all);
  const std::string refusal = "engine: InvalidInput(\"a GQL page holds 1..8192 rows\")";
  // 0 and 8193 lie just outside the two ends of the range, and 1 and 8192 below are the ends
  // themselves. A refused size gives an error and is not adjusted to the nearest allowed one.
  for (uint32_t page_rows : {0u, 8193u, 100000u}) {
    auto answer = pages(*all, {}, page_rows);
    ASSERT_TRUE(std::holds_alternative<std::string>(answer)) << page_rows;
    EXPECT_EQ(std::get<std::string>(answer), refusal);
  }
  for (uint32_t page_rows : {1u, 8192u}) {
    EXPECT_EQ(
        rows(*all, {}, page_rows),
        (std::variant<Rows, std::string>(Rows{"Text(\"ann\")", "Text(\"bob\")", "Text(\"cy\")",
                                              "Text(\"di\")", "Text(\"ed\")"})));
  }
}

TEST_F(GqlBindPlanTest, PagesAreFullUntilTheLastWhichAloneIsDone) {
  auto all = plan("SELECT * FROM GRAPH_TABLE (g MATCH (p:person) RETURN p.age AS a ORDER BY a)");
  ASSERT_TRUE(all);
  using Pages = std::vector<PageSeen>;
  // Five rows: a page of exactly five is full but not done, and an empty done page follows.
  struct Case {
    uint32_t page_rows;
    Pages expected;
  };
  // With pages of two, the five rows split into 2, 2 and 1, and the short page is the done one.
  // With pages of six, the only page is already short, so no empty page follows it.
  const Case cases[] = {
      {5, {{{"Int(30)", "Int(40)", "Int(50)", "Int(60)", "Int(70)"}, false}, {{}, true}}},
      {2, {{{"Int(30)", "Int(40)"}, false}, {{"Int(50)", "Int(60)"}, false}, {{"Int(70)"}, true}}},
      {6, {{{"Int(30)", "Int(40)", "Int(50)", "Int(60)", "Int(70)"}, true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page_rows);
    auto answer = pages(*all, {}, c.page_rows);
    ASSERT_TRUE(std::holds_alternative<Pages>(answer)) << std::get<std::string>(answer);
    // Page borders and flags are the subject here, so the pages are compared as they came. ORDER
    // BY in the query makes the order of the rows certain.
    EXPECT_EQ(std::get<Pages>(answer), c.expected);
  }
}

// Pages of one row and of 8192 answer the same multiset over every step kind the assembly
// makes: seeds, hops, filters, OPTIONAL MATCH, EXISTS, LET, FOR, aggregates, DISTINCT, NEXT,
// UNION and an outer SELECT.
TEST_F(GqlBindPlanTest, OnePageAndOneRowPagesAgree) {
  const char* const statements[] = {
      "SELECT * FROM GRAPH_TABLE (g MATCH (a:person)-[:knows]->(b:person) RETURN a.name AS a, "
      "b.name AS b)",
      "SELECT * FROM GRAPH_TABLE (g MATCH (a:person)<-[:knows]-(b:person) WHERE b.age > 30 "
      "RETURN a.name AS a, b.name AS b)",
      "SELECT * FROM GRAPH_TABLE (g MATCH (a:person) OPTIONAL MATCH (a)-[:knows]->(b) RETURN "
      "a.name AS a, b.name AS b)",
      "SELECT * FROM GRAPH_TABLE (g MATCH (a:person) WHERE NOT EXISTS { MATCH (a)-[:knows]->() } "
      "RETURN a.name AS a)",
      "SELECT * FROM GRAPH_TABLE (g MATCH (a:person) LET x = a.age + 1 FILTER x > 45 RETURN x AS "
      "x)",
      "SELECT * FROM GRAPH_TABLE (g MATCH (a:person)-[:knows]->(b) RETURN a.name AS a, COUNT(*) "
      "AS n)",
      "SELECT * FROM GRAPH_TABLE (g MATCH (a:person)-[:knows]->(b) RETURN DISTINCT b.name AS b)",
      "SELECT * FROM GRAPH_TABLE (g MATCH (a:person) RETURN a.name AS n, a.age AS g NEXT MATCH "
      "(b:person WHERE b.age > g) RETURN n AS n, b.name AS m)",
      "SELECT * FROM GRAPH_TABLE (g MATCH (a:person) RETURN a.name AS n UNION MATCH "
      "(a:person)-[:knows]->(b) RETURN b.name AS n)",
      "SELECT * FROM GRAPH_TABLE (g MATCH (a:person) RETURN a.age AS g NEXT MATCH (b:person "
      "WHERE b.age < g) RETURN b.name AS n UNION ALL MATCH (b:person WHERE b.age = g) RETURN "
      "b.name AS n)",
      "SELECT * FROM GRAPH_TABLE (g FOR x IN [1, 2, 3] RETURN x AS x)",
      "SELECT n, COUNT(*) AS c FROM GRAPH_TABLE (g MATCH (a:person)-[:knows]->(b) RETURN a.name "
      "AS n) GROUP BY n",
  };
  for (const char* sql : statements) {
    SCOPED_TRACE(sql);
    auto gql = plan(sql);
    ASSERT_TRUE(gql);
    auto whole = rows(*gql);
    ASSERT_TRUE(std::holds_alternative<Rows>(whole)) << std::get<std::string>(whole);
    // Two empty answers would agree as well, so each statement has to find at least one row for
    // the comparison to mean something.
    EXPECT_FALSE(std::get<Rows>(whole).empty());
    EXPECT_EQ(rows(*gql, {}, 1), whole);
  }
}

// The plan assembled at planning (its graph context and edge types resolved) and the steps
// assembled again at an open answer alike.
TEST_F(GqlBindPlanTest, ThePrebuiltTreeAndAnOpenTimeAssemblyAgree) {
  const char* const statements[] = {
      "SELECT * FROM GRAPH_TABLE (g MATCH (a:person)-[:knows]->(b:person)-[:knows]->(c) RETURN "
      "a.name AS a, c.name AS c)",
      "SELECT * FROM GRAPH_TABLE (g MATCH (a:person) OPTIONAL MATCH (a)-[:knows]->(b) WHERE "
      "b.age > 40 RETURN a.name AS a, b.name AS b)",
      "SELECT * FROM GRAPH_TABLE (g MATCH (a:person) RETURN a.age AS g NEXT MATCH (b:person "
      "WHERE b.age < g) RETURN b.name AS n UNION MATCH (b:person WHERE b.age = g) RETURN b.name "
      "AS n)",
  };
  for (const char* sql : statements) {
    SCOPED_TRACE(sql);
    auto statement = parse(sql);
    ASSERT_TRUE(statement) << statement.error().display();
    // The tag is also the index of the variant's alternative. It is checked first because std::get
    // below would throw on any other kind of statement.
    ASSERT_EQ(statement->tag(), Statement::Tag::GraphSelect);
    const auto& select =
        *std::get<static_cast<size_t>(Statement::Tag::GraphSelect)>(statement->value);
    std::vector<std::string> notices;
    // The query is planned directly and not through plan(), which hands out a pointer to a const
    // plan: the test has to change its copy further down.
    auto gql = plan_gql_query(session_.db(), select, notices, std::nullopt);
    ASSERT_TRUE(gql) << gql.error().display();
    ASSERT_TRUE(gql->prebuilt);
    auto with_prebuilt = rows(*gql);
    ASSERT_TRUE(std::holds_alternative<Rows>(with_prebuilt))
        << std::get<std::string>(with_prebuilt);
    EXPECT_FALSE(std::get<Rows>(with_prebuilt).empty());
    // Without the tree from planning, bind_plan has to assemble one from the steps of the same
    // plan, so both answers come from one set of steps.
    gql->prebuilt.reset();
    EXPECT_EQ(rows(*gql), with_prebuilt);
  }
}

TEST_F(GqlBindPlanTest, AnEvaluationErrorIsReportedAsItself) {
  // The division has only constants, yet the plan is made without an error; the failure appears
  // when a row is evaluated. It is reported with its own SQLSTATE and without the `engine:` prefix
  // that the limit errors carry.
  auto divides = plan("SELECT * FROM GRAPH_TABLE (g MATCH (p:person) RETURN 1 / 0 AS x)");
  ASSERT_TRUE(divides);
  EXPECT_EQ(rows(*divides),
            (std::variant<Rows, std::string>(std::string("division by zero (SQLSTATE 22012)"))));
  // Every age in the table is positive, so adding the largest BIGINT overflows on whichever person
  // is read first, for example 30 + 9223372036854775807.
  auto overflows = plan(
      "SELECT * FROM GRAPH_TABLE (g MATCH (p:person) FILTER p.age + 9223372036854775807 > 0 "
      "RETURN p.name AS x)");
  ASSERT_TRUE(overflows);
  EXPECT_EQ(rows(*overflows),
            (std::variant<Rows, std::string>(std::string("bigint out of range (SQLSTATE 22003)"))));
}

// Names that did not resolve when the statement was prepared are looked up at every open.
TEST_F(GqlBindPlanTest, NamesUnresolvedAtPrepareAreLookedUpAtEveryOpen) {
  auto likes = plan(
      "SELECT * FROM GRAPH_TABLE (g MATCH (a:person)-[:likes]->(b:person) RETURN a.name AS a, "
      "b.name AS b)");
  ASSERT_TRUE(likes);
  EXPECT_FALSE(likes->prebuilt);
  // An edge type nobody has written yet is no error: the hop matches nothing and the answer is
  // empty.
  EXPECT_EQ(rows(*likes), (std::variant<Rows, std::string>(Rows{})));

  // An edge of the type written after the plan was made: the same plan now finds it.
  auto person = require_collection(session_.db(), "person");
  ASSERT_TRUE(person);
  // a and b exist already. Writing them again under the same keys, with the same values, yields
  // the entries that link() takes as the two ends of the edge.
  auto from = engine::put_entry(session_.db(), *person, "a",
                                engine::JsonValue::object({{"name", "ann"}, {"age", 30}}));
  auto to = engine::put_entry(session_.db(), *person, "b",
                              engine::JsonValue::object({{"name", "bob"}, {"age", 40}}));
  ASSERT_TRUE(from && to);
  auto linked = engine::link(session_.db(), *from, "likes", *to, engine::JsonValue::object({}));
  ASSERT_TRUE(linked) << linked.error().display();
  ASSERT_TRUE(engine::flush_allocators(session_.db()));
  // The plan object is the one from before the edge was written. An answer with the new edge shows
  // that the type name is looked up by the run and that the first, empty result was not kept.
  EXPECT_EQ(rows(*likes), (std::variant<Rows, std::string>(Rows{"Text(\"ann\") Text(\"bob\")"})));
}

TEST_F(GqlBindPlanTest, APathSearchLooksItsEdgeTypesUpAtEveryOpen) {
  // `knows` exists and `likes` does not, and a single unresolved name is enough to leave the plan
  // without a prebuilt tree. The search starts at d, which has no `knows` edge either, so the
  // first run finds no path of one or two hops.
  auto likes = plan(
      "SELECT * FROM GRAPH_TABLE (g MATCH TRAIL (a:person WHERE a._key = 'd')-[:likes|knows]->"
      "{1,2}(b) RETURN b.name AS b)");
  ASSERT_TRUE(likes);
  EXPECT_FALSE(likes->prebuilt);
  EXPECT_EQ(rows(*likes), (std::variant<Rows, std::string>(Rows{})));

  auto person = require_collection(session_.db(), "person");
  ASSERT_TRUE(person);
  auto from = engine::put_entry(session_.db(), *person, "d",
                                engine::JsonValue::object({{"name", "di"}, {"age", 60}}));
  auto to = engine::put_entry(session_.db(), *person, "a",
                              engine::JsonValue::object({{"name", "ann"}, {"age", 30}}));
  ASSERT_TRUE(from && to);
  auto linked = engine::link(session_.db(), *from, "likes", *to, engine::JsonValue::object({}));
  ASSERT_TRUE(linked) << linked.error().display();
  ASSERT_TRUE(engine::flush_allocators(session_.db()));
  // d likes a, then a knows b and c.
  EXPECT_EQ(
      rows(*likes),
      (std::variant<Rows, std::string>(Rows{"Text(\"ann\")", "Text(\"bob\")", "Text(\"cy\")"})));

  // With no graph context found, every edge link crosses nothing: only the zero-hop path.
  auto nowhere = plan(
      "SELECT * FROM GRAPH_TABLE (nowhere MATCH p = (a:person WHERE a._key = 'a')-[:knows]->"
      "{0,2}(b) RETURN b.name AS b)");
  ASSERT_TRUE(nowhere);
  EXPECT_EQ(rows(*nowhere), (std::variant<Rows, std::string>(Rows{"Text(\"ann\")"})));
}

// A search below its need of a resource fails naming the cap, and never answers part of its
// rows; above it the answer is whole.
TEST_F(GqlBindPlanTest, APathSearchPastACapFailsRatherThanAnswerPart) {
  for (const char* sql :
       {"SELECT * FROM GRAPH_TABLE (g MATCH TRAIL (a:person WHERE a._key = 'a')-[:knows]->{1,3}(b) "
        "RETURN b.name AS b)",
        "SELECT * FROM GRAPH_TABLE (g MATCH ANY SHORTEST (a:person WHERE a._key = 'a')-[:knows]->"
        "{1,3}(b) RETURN b.name AS b)"}) {
    SCOPED_TRACE(sql);
    auto search = plan(sql);
    ASSERT_TRUE(search);
    // This run with the default limits is the reference that every capped run below has to equal,
    // unless it fails.
    auto whole = pages(*search, {});
    ASSERT_TRUE(std::holds_alternative<std::vector<PageSeen>>(whole))
        << std::get<std::string>(whole);
    int failed = 0;
    // The loop goes over pointers to members, so one body can lower each of the three caps in
    // turn.
    for (uint64_t engine::GqlLimits::*cap :
         {&engine::GqlLimits::path_states, &engine::GqlLimits::queue_entries,
          &engine::GqlLimits::predecessor_arcs}) {
      // The limits are built anew for each cap; otherwise a cap lowered in an earlier round would
      // still be in force and could cause the failure instead.
      engine::GqlLimits limits = gql_run_limits(std::nullopt);
      limits.*cap = 1;
      auto capped = pages(*search, {}, 8192, std::nullopt, nullptr, limits);
      // A cap of 1 need not stop every kind of search, as a search may need no more than that of a
      // resource. Both outcomes are accepted, but an answer must then be the whole one; a shorter
      // answer fails the test.
      if (const auto* error = std::get_if<std::string>(&capped)) {
        EXPECT_NE(error->find("BudgetExceeded"), std::string::npos) << *error;
        ++failed;
      } else {
        EXPECT_EQ(capped, whole);
      }
      // 1000 is above what this small graph needs, so the same search must now succeed. That ties
      // the failure above to the cap and not to the query.
      limits.*cap = 1000;
      EXPECT_EQ(pages(*search, {}, 8192, std::nullopt, nullptr, limits), whole);
    }
    // Without this, the test would pass even if none of the caps had any effect.
    EXPECT_GE(failed, 1) << "no cap below its need failed";
  }
}

// binding_rows and path_states count over the whole run: with pages of one row a limit just
// below what the run needs fails with the run's count, as it does in one page.
TEST_F(GqlBindPlanTest, TheRowAndStateLimitsBindTheWholeRunNotEachPage) {
  const struct {
    const char* sql;
    uint64_t engine::GqlLimits::*limit;
    const char* resource;
  } cases[] = {
      {"SELECT * FROM GRAPH_TABLE (g MATCH (p:person) RETURN p.age AS a)",
       &engine::GqlLimits::binding_rows, "BindingRows"},
      {"SELECT * FROM GRAPH_TABLE (g MATCH TRAIL (a:person)-[:knows]->{1,3}(b) RETURN b.name AS "
       "b)",
       &engine::GqlLimits::path_states, "PathStates"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    auto gql = plan(c.sql);
    ASSERT_TRUE(gql);
    auto whole = rows(*gql, {}, 1);
    ASSERT_TRUE(std::holds_alternative<Rows>(whole)) << std::get<std::string>(whole);
    // With more than two rows, the run with pages of one row really spans several pages, which is
    // what the comparison below depends on.
    ASSERT_GT(std::get<Rows>(whole).size(), 2u);
    // The smallest limit a one-page run passes.
    uint64_t need = 0;
    engine::GqlLimits limits = gql_run_limits(std::nullopt);
    // Tries 0, 1, 2 and so on until a run passes, which makes `need` the exact smallest limit. The
    // assertion ends the search at 1000, so a query that fails for another reason cannot loop for
    // ever.
    for (;; ++need) {
      ASSERT_LT(need, 1000u);
      // The dot binds tighter than `.*`, so this reads the member pointer from `c.limit` and
      // applies it to `limits`.
      limits.*c.limit = need;
      if (std::holds_alternative<std::vector<PageSeen>>(
              pages(*gql, {}, 8192, std::nullopt, nullptr, limits)))
        break;
    }
    // The refused runs use need - 1, which must stay above zero so that they fail on the count and
    // not because nothing at all was allowed.
    ASSERT_GT(need, 1u);
    for (uint32_t page_rows : {8192u, 1u}) {
      SCOPED_TRACE(page_rows);
      limits.*c.limit = need;
      auto passed = pages(*gql, {}, page_rows, std::nullopt, nullptr, limits);
      EXPECT_TRUE(std::holds_alternative<std::vector<PageSeen>>(passed));
      // If the count began again with each page, the run with pages of one row would stay below
      // this limit and pass. It has to fail with the same numbers as the run in one page: a need
      // of 5, say, gives limit 4 and attempted 5.
      limits.*c.limit = need - 1;
      auto refused = pages(*gql, {}, page_rows, std::nullopt, nullptr, limits);
      ASSERT_TRUE(std::holds_alternative<std::string>(refused));
      EXPECT_EQ(std::get<std::string>(refused),
                kernel::str_cat("engine: BudgetExceeded { resource: ", c.resource,
                                ", limit: ", need - 1, ", attempted: ", need, " }"));
    }
  }
}

TEST_F(GqlBindPlanTest, AGraphContextThatNeverExistsMatchesNothing) {
  auto nowhere = plan(
      "SELECT * FROM GRAPH_TABLE (nowhere MATCH (a:person)-[:knows]->(b:person) RETURN a.name "
      "AS a)");
  // Planning accepts a graph name that nobody has written to; only the missing prebuilt tree shows
  // that the name is still open.
  ASSERT_TRUE(nowhere);
  EXPECT_FALSE(nowhere->prebuilt);
  EXPECT_EQ(rows(*nowhere), (std::variant<Rows, std::string>(Rows{})));
  // Without a hop the context is not read at all.
  auto nodes = plan("SELECT * FROM GRAPH_TABLE (nowhere MATCH (a:person) RETURN a.name AS a)");
  ASSERT_TRUE(nodes);
  auto answer = rows(*nodes);
  ASSERT_TRUE(std::holds_alternative<Rows>(answer)) << std::get<std::string>(answer);
  EXPECT_EQ(std::get<Rows>(answer).size(), 5u);
}

TEST_F(GqlBindPlanTest, TheStopReachesEveryPage) {
  auto all = plan("SELECT * FROM GRAPH_TABLE (g MATCH (p:person) RETURN p.name AS n)");
  ASSERT_TRUE(all);
  engine::InterruptFlag cancel;
  // The flag is raised before the run starts, so the first check must already see it and no page
  // is expected.
  cancel.raise();
  auto cancelled = pages(*all, {}, 1, std::nullopt, &cancel);
  ASSERT_TRUE(std::holds_alternative<std::string>(cancelled));
  EXPECT_EQ(std::get<std::string>(cancelled), "engine: Cancelled");

  // A deadline already passed: the first clock reading of the first page stops the run.
  auto late = pages(*all, {}, 1, engine::MonoClock::now() - std::chrono::seconds(1));
  ASSERT_TRUE(std::holds_alternative<std::string>(late));
  // rfind with position 0 tests for a prefix. The figures behind the resource name depend on the
  // clock, so they are left out of the comparison.
  EXPECT_EQ(std::get<std::string>(late).rfind("engine: BudgetExceeded { resource: Deadline", 0), 0u)
      << std::get<std::string>(late);

  // A work limit of the caller's budget holds for each page: no row read, no answer.
  engine::GqlLimits reads_nothing = gql_run_limits(std::nullopt);
  // With no primary read allowed, the first one is already over the limit, which is why the error
  // reports 1 attempted against 0.
  reads_nothing.budget.primary_reads = 0;
  auto capped = pages(*all, {}, 8192, std::nullopt, nullptr, reads_nothing);
  ASSERT_TRUE(std::holds_alternative<std::string>(capped));
  EXPECT_EQ(std::get<std::string>(capped),
            "engine: BudgetExceeded { resource: PrimaryReads, limit: 0, attempted: 1 }");
}

// The shape of an operator-plan tree: each node's kind, with its children in parentheses; leaves
// carry their width, a Sort a `?` when it has an ordered-input test.
std::string shape(const engine::OperatorPlan& node) {
  using K = engine::OperatorPlan::Kind;
  // Inputs are held behind pointers; this step follows one and describes the subtree below it,
  // which makes shape() recursive.
  const auto child = [](const engine::PlanPtr& input) { return shape(*input); };
  // Each alternative is compiled only against the branch that fits its type. The final branch
  // therefore needs just a single `input`, and a node type with other children or none must get a
  // branch of its own before it.
  return std::visit(
      [&](const auto& body) -> std::string {
        using N = std::decay_t<decltype(body)>;
        if constexpr (std::is_same_v<N, engine::UnitNode>) {
          return "Unit:" + std::to_string(body.width);
        } else if constexpr (std::is_same_v<N, engine::ArgumentNode>) {
          return "Argument:" + std::to_string(body.width);
        } else if constexpr (std::is_same_v<N, engine::ReplayNode>) {
          return "Replay:" + std::to_string(body.width);
        } else if constexpr (std::is_same_v<N, engine::SortNode>) {
          return std::string(body.ordered_input_test ? "Sort?(" : "Sort(") + child(body.input) +
                 ")";
        } else if constexpr (std::is_same_v<N, engine::OptionalApplyNode> ||
                             std::is_same_v<N, engine::ExistsApplyNode> ||
                             std::is_same_v<N, engine::CallApplyNode>) {
          // The three apply nodes have the same two children, so one branch serves them and the
          // kind picks the name. The outer side is always printed first, then the inner one.
          const char* name = node.kind() == K::OptionalApply ? "OptionalApply"
                             : node.kind() == K::ExistsApply ? "ExistsApply"
                                                             : "CallApply";
          return std::string(name) + "(" + child(body.outer) + ", " + child(body.inner) + ")";
        } else if constexpr (std::is_same_v<N, engine::UnionNode>) {
          std::string text = "Union:" + std::to_string(body.width) + "(";
          for (size_t index = 0; index < body.branches.size(); ++index) {
            if (index > 0) text += ", ";
            text += child(body.branches[index]);
          }
          return text + ")";
        } else if constexpr (std::is_same_v<N, engine::BufferedNode>) {
          return "Buffered(" + child(body.input) + ", " + child(body.body) + ")";
        } else if constexpr (std::is_same_v<N, engine::AggregateNode>) {
          return "Aggregate:" + std::to_string(body.width) + "(" + child(body.input) + ")";
        } else if constexpr (std::is_same_v<N, engine::ProjectNode>) {
          return "Project:" + std::to_string(body.width) + "(" + child(body.input) + ")";
        } else {
          // The kind is the index into this list, so the names must follow the order of the Kind
          // enum. Names of nodes handled further up are never read from here, but they have to
          // stay to keep the others in place.
          const char* const names[] = {"Unit",      "Seed",          "Expand",    "Filter",
                                       "Let",       "Project",       "Aggregate", "Distinct",
                                       "Sort",      "Page",          "Unnest",    "PathSearch",
                                       "Reach",     "OptionalApply", "Argument",  "ExistsApply",
                                       "CallApply", "Union",         "Buffered",  "Replay"};
          return std::string(names[static_cast<size_t>(node.kind())]) + "(" + child(body.input) +
                 ")";
        }
      },
      node.body);
}

// The trees stage assembly makes, over the planner's fixture tables.
class GqlStageAssemblyTest : public testing::PlanFixture {
 protected:
  GqlPlan plan_of(std::string_view sql) {
    auto select = parse_select(sql);
    EXPECT_TRUE(select) << sql << ": " << select.error().display();
    if (!select) return GqlPlan{};
    std::vector<std::string> notices;
    auto plan = plan_gql_query(db(), *select, notices, std::nullopt);
    EXPECT_TRUE(plan) << sql << ": " << plan.error().display();
    // A failure has been recorded by now. The empty plan returned for it has no prebuilt tree, so
    // the caller's assertion stops before anything is dereferenced.
    return plan ? std::move(*plan) : GqlPlan{};
  }
};

TEST_F(GqlStageAssemblyTest, StepsBecomeNodesOverLeavesOfTheCurrentWidth) {
  struct Case {
    const char* sql;
    const char* shape;
  };
  // The number after a leaf is the width of its rows. The first case needs two slots, for a and b,
  // and its Project narrows the row to one. After NEXT the first Project makes rows of two, g plus
  // a free slot for b or c, and both Replay leaves have that width. The vector query projects two
  // columns for one result because the distance it sorts by travels along.
  const Case cases[] = {
      {"SELECT * FROM GRAPH_TABLE (g MATCH (a:person)-[:knows]->(b:person) RETURN b.name AS n)",
       "Project:1(Expand(Seed(Unit:2)))"},
      // An inner side starts from an Argument of the row it is lent (its bound seed reads it).
      {"SELECT * FROM GRAPH_TABLE (g MATCH (a:person) OPTIONAL MATCH (a)-[:knows]->(b) RETURN "
       "b.name AS n)",
       "Project:1(OptionalApply(Seed(Unit:2), Expand(Seed(Argument:2))))"},
      // After NEXT a union's branches replay the rows of the stage before it, buffered.
      {"SELECT * FROM GRAPH_TABLE (g MATCH (a:person) RETURN a.age AS g NEXT MATCH (b:person) "
       "RETURN b.name AS n UNION ALL MATCH (c:city) RETURN c.name AS n)",
       "Buffered(Project:2(Seed(Unit:1)), Union:1(Project:1(Seed(Replay:2)), "
       "Project:1(Seed(Replay:2))))"},
      // A first union starts each branch from a Unit of the branch's own slots.
      {"SELECT * FROM GRAPH_TABLE (g MATCH (a:person) RETURN a.name AS n UNION MATCH (c:city) "
       "RETURN c.name AS n)",
       "Distinct(Union:1(Project:1(Seed(Unit:1)), Project:1(Seed(Unit:1))))"},
      // A vector seed delivers rows in distance order when its condition holds: the Sort tests
      // it.
      {"SELECT * FROM GRAPH_TABLE (g MATCH (d:doc) RETURN d._key AS k ORDER BY d.emb <=> "
       "'[1, 2, 3, 4]'::vector LIMIT 3)",
       "Page(Sort?(Project:2(Seed(Unit:1))))"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    const GqlPlan plan = plan_of(c.sql);
    ASSERT_TRUE(plan.prebuilt);
    EXPECT_EQ(shape(*plan.prebuilt), c.shape);
  }
}

// A Reach step becomes a Reach node with its walk: the hop bounds, direction, end and labels as
// planned, and its edge types resolved on this open (a name found gives its id, one not found
// is dropped, duplicates go; no context matches no edge).
TEST_F(GqlStageAssemblyTest, AReachStepBecomesTheWalkItPlanned) {
  auto knows = engine::lookup_edge_type(db(), "knows");
  // The lookup can fail, and it can also succeed without finding the type, so both layers are
  // checked before `**knows` is used.
  ASSERT_TRUE(knows && *knows);
  ReachStep reach;
  // The walk starts at slot 1 and ends at slot 0. As they differ, a mix-up of the two would show
  // in from_slot and end_slot below.
  reach.start_slot = 1;
  reach.direction = 2;
  reach.lo = 0;
  reach.hi = 64;
  reach.path_mode = 2;
  reach.end_slot = 0;
  reach.end_labels = CollectionSet{std::vector<engine::CollectionId>{city_}, "city"};
  reach.end_test = 4;
  struct Case {
    std::optional<std::vector<EdgeTypeRef>> types;
    std::optional<engine::GraphContextId> context;
    std::optional<std::vector<engine::EdgeTypeId>> resolved;
  };
  using Ids = std::vector<engine::EdgeTypeId>;
  const EdgeTypeRef by_name{EdgeTypeRef::Name{"knows"}};
  const EdgeTypeRef by_id{EdgeTypeRef::Id{**knows}};
  const EdgeTypeRef missing{EdgeTypeRef::Name{"nothing_yet"}};
  // An absent list of types stays absent, which is not the same as an empty one: the empty list
  // matches no edge. In the third case the unknown name is dropped, and the id and the name stand
  // for the same type, so one id is left. In the last case there is no context, and the result is
  // an empty list although no types were named.
  const Case cases[] = {
      {std::nullopt, engine::GraphContextId{0}, std::nullopt},
      {std::vector<EdgeTypeRef>{by_name}, engine::GraphContextId{0}, Ids{**knows}},
      {std::vector<EdgeTypeRef>{missing, by_id, by_name}, engine::GraphContextId{0}, Ids{**knows}},
      {std::vector<EdgeTypeRef>{missing}, engine::GraphContextId{0}, Ids{}},
      {std::nullopt, std::nullopt, Ids{}},
  };
  for (const Case& c : cases) {
    reach.edge_types = c.types;
    std::vector<PlanStep> steps;
    // The step takes a copy of `reach`, which is reused: from case to case only its edge types
    // change.
    steps.push_back(PlanStep{reach});
    // The tree is built on top of a Unit of two slots, and the width passed along says the same;
    // the walk's slots 0 and 1 both fit in it.
    auto tree = build_stage_steps(db(), c.context, engine::OperatorPlan::make(engine::UnitNode{2}),
                                  2, steps);
    ASSERT_TRUE(tree) << tree.error().display();
    ASSERT_EQ((*tree)->kind(), engine::OperatorPlan::Kind::Reach);
    const auto& node = std::get<engine::ReachNode>((*tree)->body);
    EXPECT_EQ(node.spec.edge_types, c.resolved);
    // This holds for the case without a context too: the node still carries id 0, and it is the
    // empty list of types that keeps the walk from crossing an edge.
    EXPECT_EQ(node.spec.context, engine::GraphContextId{0});
    EXPECT_EQ(node.spec.labels, std::optional(std::vector<engine::CollectionId>{city_}));
    EXPECT_EQ(node.spec.end_predicate, std::optional<uint32_t>(4));
    EXPECT_EQ(node.spec.min_hops, 0u);
    EXPECT_EQ(node.spec.max_hops, 64u);
    EXPECT_EQ(node.spec.direction, 2);
    EXPECT_EQ(node.end_slot, std::optional<uint16_t>(0));
    EXPECT_EQ(node.from_slot, 1);
    EXPECT_EQ(node.input->kind(), engine::OperatorPlan::Kind::Unit);
  }
}

// A store read that fails under a node's row reaches the caller as the kernel's own error, its
// kind and payload intact, for every read of the run it can fail.
class GqlBindPlanFaultTest : public testing::CompileFixture {};

TEST_F(GqlBindPlanFaultTest, AReadFaultReachesTheCallerAsItself) {
  const char* const setup[] = {
      "CREATE TABLE person (name TEXT, age BIGINT)",
      "CREATE TABLE knows (src TEXT REFERENCES person, dst TEXT REFERENCES person, PRIMARY KEY "
      "(src, dst))",
      "CREATE PROPERTY GRAPH g VERTEX TABLES (person) EDGE TABLES (knows SOURCE KEY (src) "
      "REFERENCES person DESTINATION KEY (dst) REFERENCES person)",
  };
  {
    // The inner block ends the life of this SqlDatabase before the database it refers to is closed
    // further down.
    SqlDatabase sql(db());
    for (const char* statement : setup) {
      auto done = sql.sql(statement, {}, engine::QueryBudget{}, nullptr);
      ASSERT_TRUE(done) << statement << ": " << done.error().display();
      commit();
    }
    std::string rows = "INSERT INTO person (_key, name, age) VALUES ";
    // The name text has 78 characters before its number, so 3000 rows take well over 200,000
    // bytes, against the 8 * 4096 = 32,768 given to open_faulty. The run cannot find everything in
    // memory and has to read from the store.
    for (int index = 0; index < 3000; ++index) {
      if (index > 0) rows += ", ";
      rows += "('p" + std::to_string(index) +
              "', 'a name long enough to fill more pages than the pool of the faulty store holds " +
              std::to_string(index) + "', " + std::to_string(index) + ")";
    }
    ASSERT_TRUE(sql.sql(rows, {}, engine::QueryBudget{}, nullptr));
    commit();
    ASSERT_TRUE(sql.sql("INSERT INTO knows (src, dst) VALUES ('p1', 'p2'), ('p2', 'p3')", {},
                        engine::QueryBudget{}, nullptr));
    commit();
  }
  const std::string path = dir_.sub("db");
  // The first database is closed before the loop opens the same directory again through the faulty
  // store.
  db_.reset();

  const char* query =
      "SELECT * FROM GRAPH_TABLE (g MATCH (a:person)-[:knows]->(b) RETURN a.name AS a, b.age AS "
      "x)";
  uint64_t kernel_failures = 0;
  // Round n lets the nth read of the run fail. If a run makes 7 reads, rounds 1 to 7 must each
  // fail, and in round 8 the fault is never reached, the query succeeds and the loop ends.
  for (uint64_t nth = 1;; ++nth) {
    // Each round opens the store afresh. Pages kept in memory from an earlier round would
    // otherwise lower the number of reads, and the nth read would no longer be the same one.
    engine::testing::FaultStore f =
        engine::testing::open_faulty(path, engine::SyncMode::Off, 8 * 4096);
    engine::DatabaseAssembly assembly;
    // The header is read while `f` still owns the store; the next step moves the store into the
    // assembly, and the catalog is loaded from there. `f.wal` is still used afterwards to arm the
    // fault and to count reads.
    ASSERT_TRUE(assembly.load_collection_header(*f.store));
    assembly.assemble(std::move(f.store), false);
    ASSERT_TRUE(assembly.load_catalog());
    engine::Database faulty = assembly.take();
    SqlDatabase sql(faulty);
    // The query is compiled before the fault is armed, so the reads made for planning neither fail
    // nor count; only those of bind_plan do.
    auto prepared = sql.compile(query, {}, engine::QueryBudget{}, nullptr);
    ASSERT_TRUE(prepared) << prepared.error().display();
    const auto& gql = std::get<CompiledStatement::Gql>(prepared->compiled.value);
    // The rows were never checkpointed: the run reads their pages from the log.
    const uint64_t reads_before = f.wal->calls(kernel::testing::FaultPager::Op::kRead);
    f.wal->fail_nth(kernel::testing::FaultPager::Op::kRead, nth);
    const std::vector<ParamValue> none;
    const GqlRun run{faulty, none, 8192, gql_run_limits(std::nullopt), nullptr, std::nullopt};
    uint64_t delivered = 0;
    auto done = bind_plan(*gql.plan.plan, run, [&](GqlPage& page) -> QlResult<void> {
      delivered += page.rows.size();
      return {};
    });
    const uint64_t reads = f.wal->calls(kernel::testing::FaultPager::Op::kRead) - reads_before;
    // Fewer reads than n means that no read failed in this round. The run must then be complete:
    // the edges p1 to p2 and p2 to p3 give two rows.
    if (reads < nth) {
      ASSERT_TRUE(done) << done.error().display();
      EXPECT_EQ(delivered, 2u);
      break;
    }
    ASSERT_FALSE(done) << "read " << nth << " failed and the run succeeded";
    EXPECT_EQ(delivered, 0u) << "a failed page delivers no row";
    const std::string text = done.error().display();
    // The bare `engine: Failed` would mean that the cause was lost on its way up through the
    // operators.
    EXPECT_NE(text, "engine: Failed") << "read " << nth;
    if (text.rfind("engine: Kernel(", 0) == 0) ++kernel_failures;
  }
  // If the run read nothing from the log, the loop would end in its first round without testing a
  // failure. At least one error of the kernel's own kind has to be seen.
  EXPECT_GE(kernel_failures, 1u) << "no read of the run failed";
}

}  // namespace gql_bind_plan_test
}  // namespace zorvial::lang
