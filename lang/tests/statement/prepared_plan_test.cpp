// Prepared plans: a rebind writes new parameters in place when the plan has no reason against
// it and compiles the kept parsed form again otherwise; a failed rebind, a recompile after the
// catalog changed, and what a plan says of itself to its holders (whether it serves again, whether
// it changes the catalog, its transaction word).
#include "lang/src/statement/prepared_plan.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "lang/tests/statement/runner_fixture.h"

namespace zorvial::lang::testing {
namespace prepared_plan_test {

constexpr std::string_view kNoParsedForm =
    "error: unsupported: this prepared statement cannot be rebound and did not keep its parsed "
    "form";

class PreparedPlanTest : public RunnerFixture {
 protected:
  std::optional<PreparedPlan> prepared(std::string_view sql, std::string_view json = "") {
    auto plan = prepare_sql(session_.sql(), sql, params(json), unlimited_budget());
    if (!plan) {
      ADD_FAILURE() << sql << ": " << plan.error().display();
      return std::nullopt;
    }
    return std::move(*plan);
  }
  // A one-shot plan: compiled without keeping its parsed form.
  std::optional<PreparedPlan> one_shot(std::string_view sql, std::string_view json = "") {
    auto plan = session_.sql().compile(sql, params(json), unlimited_budget(), nullptr);
    if (!plan) {
      ADD_FAILURE() << sql << ": " << plan.error().display();
      return std::nullopt;
    }
    return std::move(*plan);
  }
  Lines query(const PreparedPlan& plan) {
    Lines lines = lines_of(session_.sql().query(plan));
    for (std::string& line : lines) line = without_pool_count(std::move(line));
    return lines;
  }
  // The rows of `plan` after a rebind with `json`, or the rebind's error.
  Lines rebound(PreparedPlan& plan, std::string_view json) {
    auto done = plan.rebind(session_.sql(), params(json));
    if (!done) return {"error: " + done.error().display()};
    return query(plan);
  }
};

TEST_F(PreparedPlanTest, RebindGoesInPlaceWithoutReasonsAndRecompilesWithThem) {
  struct Case {
    const char* sql;
    const char* first;
    const char* second;
    bool in_place;
    Lines rows;  // after the rebind with `second`
  };
  const Case cases[] = {
      {"SELECT _key FROM t WHERE a = $1", "[1]", "[3]", true, {R"(Text("k3"))"}},
      {"SELECT _key FROM t WHERE a BETWEEN $1 AND $2 ORDER BY a",
       "[1, 2]",
       "[2, 4]",
       true,
       {R"(Text("k2"))", R"(Text("k3"))", R"(Text("k4"))"}},
      {"EXPLAIN SELECT _key FROM t WHERE a > $1", "[1]", "[3]", true, {}},
      {"SELECT count(*) FROM t WHERE a >= $1", "[1]", "[3]", true, {"Int(2)"}},
      {"SELECT _key FROM t WHERE meta->>'tier' = $1 ORDER BY a",
       R"(["gold"])",
       R"(["free"])",
       false,
       {R"(Text("k2"))", R"(Text("k4"))"}},
      {"SELECT count(*) FROM t WHERE meta->>'tier' = $1 AND a > $2",
       R"(["gold", 0])",
       R"(["free", 2])",
       false,
       {"Int(1)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    std::optional<PreparedPlan> plan = prepared(c.sql, c.first);
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->reasons.empty(), c.in_place);
    Lines rows = rebound(*plan, c.second);
    // An EXPLAIN answers its text, whose rows line follows the new parameter.
    if (plan->kind() == StatementKind::ExplainRows) {
      ASSERT_EQ(rows.size(), 1u);
      EXPECT_NE(rows[0].find("\nrows: 1 in "), std::string::npos) << rows[0];
    } else {
      EXPECT_EQ(rows, c.rows);
    }
    EXPECT_TRUE(plan->parsed) << "a rebind keeps the parsed form";
    // The same rebind of a plan that kept no parsed form tells the two roads apart.
    std::optional<PreparedPlan> bare = one_shot(c.sql, c.first);
    ASSERT_TRUE(bare);
    EXPECT_FALSE(bare->parsed);
    Lines bare_rows = rebound(*bare, c.second);
    if (c.in_place)
      EXPECT_EQ(bare_rows, rows);
    else
      EXPECT_EQ(bare_rows, Lines{std::string(kNoParsedForm)});
  }
}

TEST_F(PreparedPlanTest, AnInPlaceRebindLeavesOtherKindsAsTheyAre) {
  // Kinds without typed slots keep their compiled body.
  const char* const statements[] = {"SHOW search_path", "BEGIN", "SET search_path = public"};
  for (const char* sql : statements) {
    SCOPED_TRACE(sql);
    std::optional<PreparedPlan> plan = prepared(sql);
    ASSERT_TRUE(plan);
    ASSERT_TRUE(plan->reasons.empty());
    const CompiledStatement before = plan->compiled;
    ASSERT_TRUE(plan->rebind(session_.sql(), {}));
    EXPECT_EQ(plan->compiled, before);
    // A parameter the statement does not name is refused, and the plan stays.
    auto extra = plan->rebind(session_.sql(), params("[1]"));
    ASSERT_FALSE(extra);
    EXPECT_EQ(extra.error().display(),
              "parameter: 1 parameter(s) given, but the statement takes 0: it names no `$n`");
    EXPECT_EQ(plan->compiled, before);
  }
}

TEST_F(PreparedPlanTest, APlanWithoutTypedSlotsThatNamesAParameterIsCompiledAgain) {
  // A write whose parameter is read into its plan, and a notice built from one: a reason each,
  // so every rebind compiles the plan with its new parameters.
  const std::pair<const char*, const char*> statements[] = {
      {"INSERT INTO t (_key, a) VALUES ($1, 1)", R"(["n1"])"},
      {"DELETE FROM t WHERE _key = $1", R"(["k1"])"},
      {"EXPLAIN UPDATE t SET a = 1 WHERE a = $1", "[1]"},
  };
  for (const auto& [sql, list] : statements) {
    SCOPED_TRACE(sql);
    std::optional<PreparedPlan> plan = prepared(sql, list);
    ASSERT_TRUE(plan);
    EXPECT_FALSE(plan->reasons.empty());
  }
  // The predicated writes keep their parameters in typed slots and rebind in place.
  for (const char* sql :
       {"DELETE FROM t WHERE a = $1", "UPDATE t SET a = 1 WHERE a BETWEEN $1 AND $1"}) {
    SCOPED_TRACE(sql);
    std::optional<PreparedPlan> plan = prepared(sql, "[1]");
    ASSERT_TRUE(plan);
    EXPECT_TRUE(plan->reasons.empty());
    ASSERT_TRUE(plan->rebind(session_.sql(), params("[3]")));
    std::optional<PreparedPlan> fresh = prepared(sql, "[3]");
    ASSERT_TRUE(fresh);
    EXPECT_EQ(plan->compiled, fresh->compiled);
  }
}

TEST_F(PreparedPlanTest, AFailedRebind) {
  // In place: the binder's refusal; the holder drops or rebinds the plan, and a good rebind
  // answers its own rows.
  std::optional<PreparedPlan> slotted = prepared("SELECT _key FROM t WHERE a = $1", "[1]");
  ASSERT_TRUE(slotted);
  EXPECT_EQ(rebound(*slotted, "[2.5]"),
            Lines{"error: parameter: `a` is INT and 2.5 is not a whole number"});
  EXPECT_EQ(rebound(*slotted, "[2]"), Lines{R"(Text("k2"))"});

  // By recompiling: the compiler's refusal, and the plan stays as it was.
  std::optional<PreparedPlan> folded =
      prepared("SELECT _key FROM t WHERE meta->>'tier' = $1 AND a = $2", R"(["gold", 1])");
  ASSERT_TRUE(folded);
  ASSERT_FALSE(folded->reasons.empty());
  const CompiledStatement before = folded->compiled;
  const std::vector<std::string> reasons = folded->reasons;
  EXPECT_EQ(rebound(*folded, R"(["free", 2.5])"),
            Lines{"error: parameter: `a` is INT and 2.5 is not a whole number"});
  EXPECT_EQ(folded->compiled, before);
  EXPECT_EQ(folded->reasons, reasons);
  EXPECT_EQ(query(*folded), Lines{R"(Text("k1"))"});
}

TEST_F(PreparedPlanTest, RecompileAfterTheTableWasDroppedAndCreatedAgain) {
  std::optional<PreparedPlan> plan = prepared("SELECT _key, a FROM t WHERE a >= $1", "[2]");
  ASSERT_TRUE(plan);
  ASSERT_TRUE(plan->reasons.empty());
  ok("DROP TABLE t");
  // No table: the compiler's error, and the plan is left as it was.
  const CompiledStatement before = plan->compiled;
  auto missing = plan->recompile(session_.sql(), params("[2]"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(plan->compiled, before);

  ok("CREATE TABLE t (a INT, name TEXT) WITH (index: none)");
  ok("CREATE INDEX t_a ON t (a)");
  ok("INSERT INTO t (_key, a) VALUES ('new1', 1), ('new5', 5)");
  ASSERT_TRUE(plan->recompile(session_.sql(), params("[2]")));
  EXPECT_EQ(query(*plan), Lines{R"(Text("new5") Int(5))"});

  std::optional<PreparedPlan> bare = one_shot("SELECT _key FROM t WHERE a = $1", "[1]");
  ASSERT_TRUE(bare);
  auto refused = bare->recompile(session_.sql(), params("[5]"));
  ASSERT_FALSE(refused);
  EXPECT_EQ("error: " + refused.error().display(), kNoParsedForm);
}

TEST_F(PreparedPlanTest, WhatServesAgain) {
  ok("CREATE TABLE users (pw TEXT, token TEXT) WITH (index: none)");
  struct Case {
    const char* sql;
    const char* params;
    bool serves_again;
  };
  const Case cases[] = {
      {"SELECT _key FROM t WHERE a = $1", "[1]", true},
      {"SELECT count(*) FROM t WHERE a > $1", "[1]", true},
      {"INSERT INTO t (_key, a) VALUES ($1, 1)", R"(["k9"])", true},
      {"SELECT _key, now() FROM t WHERE a = $1", "[1]", false},
      {"SELECT _key FROM t WHERE meta->>'tier' = $1", R"(["gold"])", true},
      {"INSERT INTO users (_key, token) VALUES ($1, gen_random_bytes(16))", R"(["k9"])", false},
      {"SELECT gen_random_bytes(4) AS r", "", false},
      {"SELECT name, rows FROM db_tables", "", false},
      {"EXPLAIN SELECT name FROM db_tables", "", false},
      {"SHOW TABLES", "", false},
  };
  for (const Case& c : cases) {
    std::optional<PreparedPlan> plan = prepared(c.sql, c.params);
    ASSERT_TRUE(plan) << c.sql;
    EXPECT_EQ(plan->serves_again(), c.serves_again) << c.sql;
  }
}

TEST_F(PreparedPlanTest, ARebindBuildsAListingAgain) {
  // A listing answers the catalog as it was at prepare; a rebind lists it anew.
  std::optional<PreparedPlan> plan = prepared("SELECT rows FROM db_tables WHERE name = 't'");
  ASSERT_TRUE(plan);
  EXPECT_EQ(query(*plan), Lines{"Int(4)"});
  ok("INSERT INTO t (_key, a) VALUES ('k5', 5)");
  EXPECT_EQ(query(*plan), Lines{"Int(4)"});
  ASSERT_TRUE(plan->rebind(session_.sql(), {}));
  EXPECT_EQ(query(*plan), Lines{"Int(5)"});
}

TEST_F(PreparedPlanTest, TransactionWords) {
  struct Case {
    const char* sql;
    std::optional<std::string_view> word;
  };
  const Case cases[] = {
      {"BEGIN", "BEGIN"},
      {"START TRANSACTION", "BEGIN"},
      {"/* x */ COMMIT", "COMMIT"},
      {"ROLLBACK", "ROLLBACK"},
      {"ABORT", "ROLLBACK"},
      {"BEGIN BULK", "BEGIN"},
      {"END BULK", "END"},
      {"SELECT _key FROM t", std::nullopt},
      {"INSERT INTO t (_key) VALUES ('k9')", std::nullopt},
      {"SET LOCAL ef_search = 40", std::nullopt},
      {"SHOW TABLES", std::nullopt},
  };
  for (const Case& c : cases) {
    std::optional<PreparedPlan> plan = prepared(c.sql);
    ASSERT_TRUE(plan) << c.sql;
    EXPECT_EQ(plan->transaction_word(), c.word) << c.sql;
  }
}

TEST_F(PreparedPlanTest, CatalogChanges) {
  ok("CREATE TABLE people (name TEXT)");
  ok("CREATE TABLE follows (src TEXT REFERENCES people, dst TEXT REFERENCES people, "
     "PRIMARY KEY (src, dst))");
  struct Case {
    const char* sql;
    bool changes_catalog;
  };
  const Case cases[] = {
      {"CREATE TABLE u (a INT)", true},
      {"CREATE INDEX t_name ON t (name)", true},
      {"DROP INDEX t_a", true},
      {"ALTER TABLE t ADD COLUMN b INT", true},
      {"DROP TABLE t", true},
      {"CREATE SCHEMA s", true},
      {"CREATE PROPERTY GRAPH g VERTEX TABLES (people) EDGE TABLES (follows SOURCE KEY (src) "
       "REFERENCES people DESTINATION KEY (dst) REFERENCES people)",
       true},
      {"INSERT INTO t (_key, a) VALUES ('k9', 9)", false},
      {"UPDATE t SET a = 0 WHERE a = 1", false},
      {"DELETE FROM t WHERE a = 1", false},
      {"SELECT _key FROM t", false},
      {"BEGIN", false},
      {"SET LOCAL ef_search = 40", false},
      {"EXPLAIN DROP TABLE t", false},
  };
  for (const Case& c : cases) {
    std::optional<PreparedPlan> plan = prepared(c.sql);
    ASSERT_TRUE(plan) << c.sql;
    EXPECT_EQ(plan->changes_catalog(), c.changes_catalog) << c.sql;
  }
}

}  // namespace prepared_plan_test
}  // namespace zorvial::lang::testing
